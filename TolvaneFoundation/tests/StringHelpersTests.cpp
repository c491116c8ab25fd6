#include <gtest/gtest.h>

#include <string>

#include "TolvaneFoundation/Data+UTF8.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"

using namespace tolvane;

namespace {

struct SlugCase {
  std::string text;
  std::string slug;
};

class SlugifiedTest : public ::testing::TestWithParam<SlugCase> {};

TEST_P(SlugifiedTest, MakesALowerCaseASCIISlug) { EXPECT_EQ(slugified(GetParam().text), GetParam().slug); }

INSTANTIATE_TEST_SUITE_P(Table, SlugifiedTest,
                         ::testing::Values(SlugCase{"Hello, World!", "hello-world-"},
                                           SlugCase{"Crème brûlée", "creme-brulee"}, SlugCase{"a - b", "a---b"},
                                           SlugCase{"", ""}, SlugCase{" leading", "-leading"},
                                           SlugCase{"line\r\nbreak", "line-break"}, SlugCase{"Straße 12", "strasse-12"},
                                           SlugCase{"Москва", "moskva"}, SlugCase{"🙂🙂x", "-x"}));

TEST(ReplaceFirstTest, ReplacesOnlyTheFirstWholeCharacterMatch) {
  EXPECT_EQ(replaceFirst("one two one", "one", "1"), "1 two one");
  EXPECT_EQ(replaceFirst("nothing here", "zzz", "1"), "nothing here");
  EXPECT_EQ(replaceFirst("abc", "", "x"), "abc");
  // Canonically equivalent spellings match; half a character does not.
  EXPECT_EQ(replaceFirst("caf\u00e9!", "cafe\u0301", "tea"), "tea!");
  EXPECT_EQ(replaceFirst("cafe\u0301", "cafe", "tea"), "cafe\u0301");
  // Case matters.
  EXPECT_EQ(replaceFirst("Abc abc", "abc", "x"), "Abc x");
}

TEST(TrimmingTest, WhitespacesAndNewlines) {
  EXPECT_EQ(trimmingWhitespaces(" \t\u00a0 text \u3000"), "text");
  EXPECT_EQ(trimmingWhitespaces("\n text \n"), "\n text \n");
  EXPECT_EQ(trimmingWhitespacesAndNewlines("\r\n\u2028 text\u0085\v"), "text");
  EXPECT_EQ(trimmingWhitespacesAndNewlines(" \n "), "");
  EXPECT_EQ(trimmingWhitespacesAndNewlines("a b"), "a b");
}

TEST(LastLineTest, IsTheTextAfterTheLastNewline) {
  EXPECT_EQ(lastLine("one\ntwo\r\nthree"), "three");
  EXPECT_EQ(lastLine("single"), "single");
  EXPECT_EQ(lastLine(""), "");
  EXPECT_EQ(lastLine("ends\n"), "");
  EXPECT_EQ(lastLine("a\u2028b"), "b");
}

TEST(AppendIndentedLinesTest, IndentsLikeTheLastLineAndDropsEmptyLines) {
  std::string text = "func() {\n    body";
  appendIndentedLines(text, "a\n\nb");
  EXPECT_EQ(text, "func() {\n    body\n    a\n    b");

  std::string empty;
  appendIndentedLines(empty, "x\ny");
  EXPECT_EQ(empty, "\nx\ny");

  std::string tabbed = "\t\t";
  appendIndentedLines(tabbed, "\n\n");
  EXPECT_EQ(tabbed, "\t\t\n");
}

TEST(StartsWithTest, HonoursTheCompareOptions) {
  EXPECT_TRUE(starts("Hello", ""));
  EXPECT_TRUE(starts("Hello", "He"));
  EXPECT_FALSE(starts("Hello", "he"));
  EXPECT_TRUE(starts("Hello", "he", {.caseInsensitive = true}));
  EXPECT_TRUE(starts("\u00c9cole", "e", {.caseInsensitive = true, .diacriticInsensitive = true}));
  EXPECT_FALSE(starts("\u00c9cole", "E"));
  EXPECT_TRUE(starts("e\u0301cole", "\u00e9"));
  EXPECT_FALSE(starts("e\u0301cole", "\u00e9", {.literal = true}));
  EXPECT_FALSE(starts("He", "Hello"));
}

TEST(SafePercentEncodedTest, EncodesTheReservedCharactersAndEveryNonASCIIByte) {
  EXPECT_EQ(safePercentEncoded("a b&c"), "a%20b%26c");
  EXPECT_EQ(safePercentEncoded("=+&:,'\"#%/<>?@\\^`{|}[] "),
            "%3D%2B%26%3A%2C%27%22%23%25%2F%3C%3E%3F%40%5C%5E%60%7B%7C%7D%5B%5D%20");
  EXPECT_EQ(safePercentEncoded("aZ09-._~!$*();"), "aZ09-._~!$*();");
  EXPECT_EQ(safePercentEncoded("\u00e9"), "%C3%A9");
  EXPECT_EQ(safePercentEncoded(std::string("\xff", 1)), std::nullopt);
}

TEST(UTF8StringTrimmedTest, DecodesAndTrims) {
  EXPECT_EQ(utf8StringTrimmed(Foundation::Data::fromString("  hi\n")), "hi");
  EXPECT_EQ(utf8StringTrimmed(Foundation::Data::fromString(" \n")), "");
  EXPECT_EQ(utf8StringTrimmed(Foundation::Data()), std::nullopt);
  EXPECT_EQ(utf8StringTrimmed(Foundation::Data{0xFF}), std::nullopt);
}

}  // namespace
