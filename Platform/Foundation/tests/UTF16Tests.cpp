#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/UTF16.hpp"

namespace {

// A text in both forms: either form converts to the other exactly.
struct UTF16RoundTripCase {
  std::string name;
  std::string utf8;
  std::u16string utf16;
};

// An ill-formed input in one form and what the other form holds for it.
struct UTF8IllFormedCase {
  std::string name;
  std::string utf8;
  std::u16string utf16;
};

struct UTF16IllFormedCase {
  std::string name;
  std::u16string utf16;
  std::string utf8;
};

// The expected UTF-16 texts are the compiler's own conversion of the
// literals, not ours.
const std::vector<UTF16RoundTripCase>& utf16RoundTripCases() {
  static const std::vector<UTF16RoundTripCase> cases{
      {"Empty", "", u""},
      {"Ascii", "Tolvane 1.0", u"Tolvane 1.0"},
      {"NulInside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"Latin", "Grüße, déjà vu", u"Grüße, déjà vu"},
      {"Greek", "Καλημέρα", u"Καλημέρα"},
      {"Cyrillic", "Привет", u"Привет"},
      {"Hebrew", "שלום", u"שלום"},
      {"Arabic", "مرحبا", u"مرحبا"},
      {"Devanagari", "नमस्ते", u"नमस्ते"},
      {"Thai", "สวัสดี", u"สวัสดี"},
      {"Japanese", "日本語のテキスト", u"日本語のテキスト"},
      {"Korean", "한국어", u"한국어"},
      {"Emoji", "😀", u"😀"},
      {"AstralIdeograph", "𠜎𠜱", u"𠜎𠜱"},
      {"Flag", "🇸🇪", u"🇸🇪"},
      {"JoinedFamily", "👩‍👩‍👧", u"👩‍👩‍👧"},
      {"Mixed", "a😀b€c𐍈", u"a😀b€c𐍈"},
      {"LastOfTheBasicPlane", "\xEF\xBF\xBF", u"\uFFFF"},
      {"LastScalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"ReplacementCharacterItself", "\xEF\xBF\xBD", u"\uFFFD"},
  };
  return cases;
}

const std::vector<UTF8IllFormedCase>& utf8IllFormedCases() {
  static const std::vector<UTF8IllFormedCase> cases{
      {"TruncatedTwoByteSequence", "\xC3", u"\uFFFD"},
      {"TruncatedThreeByteSequenceIsOneSubpart", "\xE1\x80", u"\uFFFD"},
      {"TruncatedFourByteSequenceIsOneSubpart", "\xF0\x9F\x98", u"\uFFFD"},
      {"TruncatedSequenceBeforeAscii",
       "\xE2\x82"
       "A",
       u"\uFFFDA"},
      {"TruncatedSequenceBeforeAnother", "\xF0\x9F\x98\xE2\x82\xAC", u"\uFFFD€"},
      {"StrayContinuationByte", "\x80", u"\uFFFD"},
      {"EachStrayContinuationByte",
       "a\x80\xBF"
       "b",
       u"a\uFFFD\uFFFDb"},
      {"FiveContinuationBytes", "\x80\x80\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"OverlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"OverlongFourBytes", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"EncodedHighSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"EncodedLowSurrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"AboveTheLastScalar", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"NeverALeadByte", "\xF5\xFE\xFF", u"\uFFFD\uFFFD\uFFFD"},
      // The example of the Unicode standard's chapter 3 (U+FFFD substitution
      // of maximal subparts).
      {"StandardsExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  return cases;
}

const std::vector<UTF16IllFormedCase>& utf16IllFormedCases() {
  static const std::vector<UTF16IllFormedCase> cases{
      {"LoneHighSurrogateAtTheEnd", std::u16string{u'a', char16_t(0xD83D)}, "a\xEF\xBF\xBD"},
      {"LoneLowSurrogate", std::u16string{char16_t(0xDC00)}, "\xEF\xBF\xBD"},
      {"HighSurrogateBeforeALetter", std::u16string{char16_t(0xD800), u'b'},
       "\xEF\xBF\xBD"
       "b"},
      {"ReversedPair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"TwoHighsThenALow", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD😀"},
  };
  return cases;
}

class UTF16RoundTripTest : public ::testing::TestWithParam<UTF16RoundTripCase> {};

TEST_P(UTF16RoundTripTest, BothFormsConvertExactly) {
  const auto& test = GetParam();
  EXPECT_EQ(Foundation::utf16FromUTF8(test.utf8), test.utf16);
  EXPECT_EQ(Foundation::utf8FromUTF16(test.utf16), test.utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, UTF16RoundTripTest, ::testing::ValuesIn(utf16RoundTripCases()),
                         [](const ::testing::TestParamInfo<UTF16RoundTripCase>& info) { return info.param.name; });

class UTF8IllFormedTest : public ::testing::TestWithParam<UTF8IllFormedCase> {};

TEST_P(UTF8IllFormedTest, EachMaximalSubpartBecomesOneReplacementCharacter) {
  EXPECT_EQ(Foundation::utf16FromUTF8(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(Inputs, UTF8IllFormedTest, ::testing::ValuesIn(utf8IllFormedCases()),
                         [](const ::testing::TestParamInfo<UTF8IllFormedCase>& info) { return info.param.name; });

class UTF16IllFormedTest : public ::testing::TestWithParam<UTF16IllFormedCase> {};

TEST_P(UTF16IllFormedTest, ALoneSurrogateBecomesOneReplacementCharacter) {
  EXPECT_EQ(Foundation::utf8FromUTF16(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Inputs, UTF16IllFormedTest, ::testing::ValuesIn(utf16IllFormedCases()),
                         [](const ::testing::TestParamInfo<UTF16IllFormedCase>& info) { return info.param.name; });

// Long texts are converted in pieces; a piece must never end inside a
// sequence, a maximal subpart or a pair. Small pieces put a cut at every
// place of every case (the cases are joined, an ASCII letter between two,
// so that no case runs into the next).
TEST(UTF16PiecesTest, AnyPieceLengthGivesTheWholeConversion) {
  std::string utf8;
  std::u16string utf16;
  for (const auto& test : utf16RoundTripCases()) {
    utf8 += test.utf8 + "x";
    utf16 += test.utf16 + u"x";
  }
  for (const auto& test : utf8IllFormedCases()) {
    utf8 += test.utf8 + "x";
    utf16 += test.utf16 + u"x";
  }
  std::u16string illFormedUTF16;
  std::string illFormedUTF8;
  for (const auto& test : utf16IllFormedCases()) {
    illFormedUTF16 += test.utf16 + u"x";
    illFormedUTF8 += test.utf8 + "x";
  }
  for (std::size_t limit = 4; limit <= 9; ++limit) {
    EXPECT_EQ(Foundation::detail::utf16FromUTF8(utf8, limit), utf16) << "pieces of " << limit << " bytes";
  }
  for (std::size_t limit = 2; limit <= 7; ++limit) {
    EXPECT_EQ(Foundation::detail::utf8FromUTF16(utf16, limit), Foundation::utf8FromUTF16(utf16))
        << "pieces of " << limit << " units";
    EXPECT_EQ(Foundation::detail::utf8FromUTF16(illFormedUTF16, limit), illFormedUTF8)
        << "pieces of " << limit << " units";
  }
}

}  // namespace
