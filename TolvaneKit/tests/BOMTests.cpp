/*
 * Checks the byte order marks byte for byte and their lookup by encoding. The bytes FF FE 00 00
 * match both little-endian marks, so code that detects an encoding has to try the longer mark
 * first.
 */
#include <gtest/gtest.h>

#include "TolvaneKit/Text/BOM.hpp"

using namespace tolvane;
using Foundation::Data;
using Foundation::StringEncoding;

namespace {

TEST(BOMTest, HoldsTheMarksOfTheUnicodeEncodings) {
  EXPECT_EQ(BOM::UTF8, (Data{0xEF, 0xBB, 0xBF}));
  EXPECT_EQ(BOM::UTF16::bigEndian, (Data{0xFE, 0xFF}));
  EXPECT_EQ(BOM::UTF16::littleEndian, (Data{0xFF, 0xFE}));
  EXPECT_EQ(BOM::UTF32::bigEndian, (Data{0x00, 0x00, 0xFE, 0xFF}));
  EXPECT_EQ(BOM::UTF32::littleEndian, (Data{0xFF, 0xFE, 0x00, 0x00}));
  // The UTF-16 little-endian mark is where the UTF-32 one begins.
  EXPECT_TRUE(
      std::equal(BOM::UTF16::littleEndian.begin(), BOM::UTF16::littleEndian.end(), BOM::UTF32::littleEndian.begin()));
}

TEST(BOMTest, ListsTheMarksByEncoding) {
  auto all = BOM::allCases();
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(all.at(StringEncoding::utf8), BOM::UTF8);
  EXPECT_EQ(all.at(StringEncoding::utf16BigEndian), BOM::UTF16::bigEndian);
  EXPECT_EQ(all.at(StringEncoding::utf16LittleEndian), BOM::UTF16::littleEndian);
  EXPECT_EQ(all.at(StringEncoding::utf32BigEndian), BOM::UTF32::bigEndian);
  EXPECT_EQ(all.at(StringEncoding::utf32LittleEndian), BOM::UTF32::littleEndian);
  // Plain UTF-16 leaves the byte order open, and the mark is what settles it, so no single mark
  // could stand for it here.
  EXPECT_FALSE(all.contains(StringEncoding::utf16));
}

}  // namespace
