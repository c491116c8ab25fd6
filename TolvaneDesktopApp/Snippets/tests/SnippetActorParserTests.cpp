#include "TolvaneDesktopApp/Snippets/SnippetActor+Parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using SnippetActor::InputKey;
using SnippetActor::Monitor::Parser;
using Flags = AppKit::NSEvent::ModifierFlags;

const std::set<std::string> kKeywords{"sig", "addr", "xaddr"};

InputKey key(std::string text, Flags flags = Flags{0}, std::uint16_t code = 0) {
  return InputKey{std::move(text), flags, code};
}
InputKey deleteKey(Flags flags = Flags{0}) { return key("\x7f", flags, SnippetActor::Monitor::kDeleteKeyCode); }

// Types `keys` one at a time from `buffer`, keeping each new buffer, and
// returns every result.
std::vector<Parser::Result> typeKeys(const Parser& parser, const std::vector<InputKey>& keys, std::string buffer = {}) {
  std::vector<Parser::Result> results;
  for (const auto& each : keys) {
    results.push_back(parser.process(each, buffer));
    buffer = results.back().buffer;
  }
  return results;
}

std::vector<InputKey> letters(std::string_view text) {
  std::vector<InputKey> keys;
  for (char c : text) keys.push_back(key(std::string(1, c)));
  return keys;
}

Parser make(bool exact, bool delimiter, const std::set<std::string>& keywords = kKeywords) {
  auto parser = Parser::make(keywords, exact, delimiter);
  EXPECT_TRUE(parser.has_value());
  return *parser;
}

TEST(SnippetParserTest, TypingSigGrowsTheBufferAndCompletesTheKeywordOnTheLastKey) {
  auto results = typeKeys(make(false, false), letters("sig"));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], (Parser::Result{"s", std::nullopt, false}));
  EXPECT_EQ(results[1], (Parser::Result{"si", std::nullopt, false}));
  EXPECT_EQ(results[2], (Parser::Result{"sig", std::string("sig"), false}));
}

struct TypingCase {
  const char* name;
  bool exact;
  bool delimiter;
  std::string buffer;
  std::vector<InputKey> keys;
  Parser::Result expected;
};

class SnippetParserTypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(SnippetParserTypingTest, LastKeyGivesTheExpectedResult) {
  const auto& c = GetParam();
  auto results = typeKeys(make(c.exact, c.delimiter), c.keys, c.buffer);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back(), c.expected);
}

std::vector<InputKey> concat(std::vector<InputKey> a, const std::vector<InputKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnippetParserTypingTest,
    ::testing::Values(
        TypingCase{"LongestSuffixWins", false, false, "", letters("xaddr"), {"xaddr", std::string("xaddr"), false}},
        TypingCase{"LetterAfterKeywordKeepsBuffer", false, false, "sig", letters("t"), {"sigt", std::nullopt, false}},
        TypingCase{"WithinWordsMatchesAfterLetters",
                   false,
                   false,
                   "",
                   letters("abaddr"),
                   {"abaddr", std::string("addr"), false}},
        TypingCase{"ExactAfterLetterNone", true, false, "", letters("abaddr"), {"abaddr", std::nullopt, false}},
        TypingCase{"ExactAfterSpace", true, false, "", letters("ab addr"), {"ab addr", std::string("addr"), false}},
        TypingCase{"ExactAfterFullStop", true, false, "", letters("ab.addr"), {"ab.addr", std::string("addr"), false}},
        TypingCase{"ExactAfterHyphenNone", true, false, "", letters("ab-addr"), {"ab-addr", std::nullopt, false}},
        TypingCase{"ExactWholeBuffer", true, false, "", letters("addr"), {"addr", std::string("addr"), false}},
        TypingCase{"DelimiterModeKeywordAloneWaits", false, true, "", letters("sig"), {"sig", std::nullopt, false}},
        TypingCase{"DelimiterSpace", false, true, "sig", {key(" ")}, {"sig ", std::string("sig"), false}},
        TypingCase{"DelimiterFullStop", false, true, "sig", {key(".")}, {"sig.", std::string("sig"), false}},
        TypingCase{"DelimiterComma", false, true, "sig", {key(",")}, {"sig,", std::string("sig"), false}},
        TypingCase{"DelimiterQuote", false, true, "sig", {key("'")}, {"sig'", std::string("sig"), false}},
        TypingCase{
            "DelimiterCurlyQuote", false, true, "sig", {key("\u201D")}, {"sig\u201D", std::string("sig"), false}},
        TypingCase{"DelimiterTab", false, true, "sig", {key("\t")}, {"sig\t", std::string("sig"), false}},
        TypingCase{"DelimiterReturn", false, true, "sig", {key("\r")}, {"sig\r", std::string("sig"), false}},
        TypingCase{"HyphenIsNoDelimiter", false, true, "sig", {key("-")}, {"sig-", std::nullopt, false}},
        TypingCase{"LowLineIsNoDelimiter", false, true, "sig", {key("_")}, {"sig_", std::nullopt, false}},
        TypingCase{"SpaceIntoEmptyBufferStaysEmpty", false, true, "", {key(" ")}, {"", std::nullopt, false}},
        TypingCase{"FullStopIntoEmptyBufferIsKept", false, true, "", {key(".")}, {".", std::nullopt, false}},
        TypingCase{"DeleteOnEmptyBuffer", false, false, "", {deleteKey()}, {"", std::nullopt, true}},
        TypingCase{"DeleteOnOneCharacter", false, false, "a", {deleteKey()}, {"", std::nullopt, true}},
        TypingCase{"DeleteBackToKeyword", false, false, "sigx", {deleteKey()}, {"sig", std::string("sig"), true}},
        TypingCase{"DeleteWithOption", false, false, "sigx", {deleteKey(Flags::option())}, {"", std::nullopt, false}},
        TypingCase{"DeleteWithShift", false, false, "sigx", {deleteKey(Flags::shift())}, {"", std::nullopt, false}},
        TypingCase{"DeleteWithCommand", false, false, "sigx", {deleteKey(Flags::command())}, {"", std::nullopt, false}},
        TypingCase{"DeleteInDelimiterModeBackToKeywordAndDelimiter",
                   false,
                   true,
                   "sig x",
                   {deleteKey()},
                   {"sig ", std::string("sig"), true}},
        TypingCase{
            "DeleteInDelimiterModeWithoutDelimiter", false, true, "sigx", {deleteKey()}, {"sig", std::nullopt, true}},
        TypingCase{"CommandVResets", false, false, "si", {key("v", Flags::command(), 9)}, {"", std::nullopt, false}},
        TypingCase{"ControlAResets", false, false, "si", {key("a", Flags::control(), 0)}, {"", std::nullopt, false}},
        TypingCase{"DeadKeyResets", false, false, "si", {key("", Flags{0}, 32)}, {"", std::nullopt, false}},
        TypingCase{
            "ArrowResets", false, false, "si", {key("\uF702", Flags::function(), 123)}, {"", std::nullopt, false}},
        TypingCase{
            "ShiftedLetterAppends", false, false, "si", {key("G", Flags::shift())}, {"siG", std::nullopt, false}},
        TypingCase{"CaseSensitive", false, false, "", letters("SIG"), {"SIG", std::nullopt, false}},
        TypingCase{"SeveralWordCharactersAppend", false, false, "s", {key("ig")}, {"sig", std::string("sig"), false}},
        TypingCase{"SeveralCharactersWithSpaceReset", false, false, "s", {key("i g")}, {"", std::nullopt, false}},
        TypingCase{"SeveralCharactersWithQuoteReset", false, false, "s", {key("i'")}, {"", std::nullopt, false}},
        TypingCase{"LoneQuoteAfterTextAppends", false, false, "ab", {key("'")}, {"ab'", std::nullopt, false}},
        TypingCase{"SpaceThenKeywordNonExact",
                   false,
                   false,
                   "",
                   concat(letters("a "), letters("sig")),
                   {"a sig", std::string("sig"), false}}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

TEST(SnippetParserTest, PrecomposedKeywordMatchesDecomposedTyping) {
  auto parser = make(true, false, {"caf\u00E9"});
  auto results = typeKeys(parser, {key("c"), key("a"), key("f"), key("e\u0301")});
  EXPECT_EQ(results.back().keyword, std::optional<std::string>("caf\u00E9"));
  auto decomposed = make(true, false, {"cafe\u0301"});
  EXPECT_EQ(typeKeys(decomposed, {key("c"), key("a"), key("f"), key("\u00E9")}).back().keyword,
            std::optional<std::string>("cafe\u0301"));
}

TEST(SnippetParserTest, LengthsCountCharactersNotBytes) {
  // Two characters of four bytes each: the bounds are characters.
  auto parser = make(false, false, {"\U0001F600\U0001F601"});
  EXPECT_EQ(parser.minimumLength(), 2u);
  EXPECT_EQ(parser.maximumLength(), 2u);
  auto results = typeKeys(parser, {key("x"), key("\U0001F600"), key("\U0001F601")});
  EXPECT_EQ(results.back().keyword, std::optional<std::string>("\U0001F600\U0001F601"));
}

TEST(SnippetParserTest, NoNonEmptyKeywordGivesNoParser) {
  EXPECT_FALSE(Parser::make({}, true, false).has_value());
  EXPECT_FALSE(Parser::make({""}, true, false).has_value());
  auto parser = Parser::make({"", "ab"}, true, false);
  ASSERT_TRUE(parser.has_value());
  EXPECT_EQ(parser->keywords(), (std::set<std::string>{"ab"}));
}

TEST(SnippetParserTest, CharacterLimitIsFiftyUntilFourTimesTheLongestKeywordExceedsIt) {
  struct Case {
    std::string keyword;
    std::size_t limit;
  };
  for (const auto& c : {Case{"abcde", 50}, Case{std::string(12, 'a'), 50}, Case{std::string(13, 'a'), 52},
                        Case{std::string(20, 'a'), 80}}) {
    EXPECT_EQ(make(true, false, {c.keyword}).maxBufferCharacters(), c.limit) << c.keyword;
  }
}

TEST(SnippetParserTest, WordLimitIsTheMostWordsOfOneKeywordPlusTwo) {
  EXPECT_EQ(make(true, false, {"sig", "my address"}).maxBufferWords(), 4u);
  EXPECT_EQ(make(true, false, {"sig"}).maxBufferWords(), 3u);
}

TEST(SnippetParserTest, TrimKeepsTheLastCharactersOnTheLimit) {
  std::string sixty(60, 'a');
  sixty[9] = 'b';
  sixty[10] = 'c';
  auto trimmed = Parser::trim(sixty, 50, 3);
  EXPECT_EQ(trimmed, sixty.substr(10));
  EXPECT_EQ(Parser::trim(std::string(50, 'a'), 50, 3), std::string(50, 'a'));
  EXPECT_EQ(Parser::trim(std::string(51, 'a'), 50, 3), std::string(50, 'a'));
}

TEST(SnippetParserTest, TrimKeepsTheLastWordsOnTheLimit) {
  EXPECT_EQ(Parser::trim("one two three four five", 50, 3), "three four five");
  EXPECT_EQ(Parser::trim("three four five", 50, 3), "three four five");
  EXPECT_EQ(Parser::trim("two three four five", 50, 3), "three four five");
  // Separators at the end count for nothing.
  EXPECT_EQ(Parser::trim("one two three  ", 50, 2), "two three  ");
  EXPECT_EQ(Parser::trim("abc", 0, 3), "");
  EXPECT_EQ(Parser::trim("abc", 3, 0), "");
}

TEST(SnippetParserTest, AKeyPressPastTheLimitsTrimsTheBuffer) {
  auto parser = make(true, false, {"sig"});
  auto buffer = std::string(50, 'a');
  EXPECT_EQ(parser.process(key("b"), buffer).buffer, std::string(49, 'a') + "b");
  EXPECT_EQ(parser.process(key("b"), "zero one two three").buffer, "one two threeb");
  // Under the shortest keyword's length nothing is trimmed.
  auto longer = make(true, false, {std::string(60, 'k')});
  EXPECT_EQ(longer.process(key("b"), "one two three four").buffer, "one two three fourb");
}

TEST(SnippetParserTest, DelimiterTest) {
  struct Case {
    const char* character;
    bool delimiter;
  };
  for (const auto& c :
       {Case{" ", true},      Case{"\t", true}, Case{"\r", true}, Case{"\n", true},      Case{"\r\n", true},
        Case{"\u2028", true}, Case{"`", true},  Case{".", true},  Case{",", true},       Case{"'", true},
        Case{"\u201C", true}, Case{"!", true},  Case{"-", false}, Case{"_", false},      Case{"a", false},
        Case{"7", false},     Case{"$", false}, Case{"+", false}, Case{"\uF702", false}, Case{"\x01", false},
        Case{"", false}}) {
    EXPECT_EQ(SnippetActor::isDelimiter(c.character), c.delimiter) << c.character;
  }
}

}  // namespace
}  // namespace tolvane
