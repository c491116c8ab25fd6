/*
 * Checks the way from encoded image bytes through a bitmap to PNG data, and the refusal of bytes
 * that hold no image. The first test carries a marked picture through TIFF, bitmap and PNG, then
 * decodes the result and compares pixels, so a loss at any step shows. The second gives the same
 * factory undecodable input and expects nothing back.
 */
#include "ImageIO/NSBitmapImageRep.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImageIO/CGImageSource.hpp"
#include "ImageIOTesting/TestImages.hpp"

namespace {

using namespace ImageIO;
namespace images = ImageIO::testing;

// A picture whose pixels tell it apart from a blank one of its size.
images::GreyPicture markedPicture() {
  images::GreyPicture picture(7, 5);
  // Indices 14 to 20, the middle row. The later mark at index 34 is the last pixel, in a corner.
  for (std::size_t x = 0; x < picture.width; ++x) picture.pixels[2 * picture.width + x] = 0;
  picture.pixels[4 * picture.width + 6] = 100;
  return picture;
}

TEST(NSBitmapImageRepTest, ATIFFBecomesAPNGOfTheSamePixels) {
  const auto picture = markedPicture();
  auto bitmap = NSBitmapImageRep::make(images::encodeTIFF(picture));
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width(), 7U);
  EXPECT_EQ(bitmap->height(), 5U);
  auto png = bitmap->pngRepresentation();
  ASSERT_TRUE(png);
  // The PNG signature, then the same grey pixels when decoded again.
  const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Stops the test here on a shorter result, since the copy below takes eight bytes unchecked.
  ASSERT_GE(png->size(), signature.size());
  EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->begin() + 8), signature);
  auto source = CGImageSourceCreateWithData(*png);
  ASSERT_TRUE(source);
  auto decoded = CGImageSourceCreateImageAtIndex(*source, 0);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels(), picture.pixels);
}

TEST(NSBitmapImageRepTest, BytesThatAreNoImageMakeNoBitmap) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  auto tiff = images::encodeTIFF(markedPicture());
  const std::vector<Case> cases = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"a cut TIFF", std::vector<std::uint8_t>(tiff.begin(), tiff.begin() + 16)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_FALSE(NSBitmapImageRep::make(testCase.bytes));
  }
}

}  // namespace
