#include "TolvaneMacOSAccessibility/CursorTarget.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tolvane::MacOSAccessibility;
using Candidate = AccessibilityCursorSuffixLengthCandidate;
using Source = tolvane::XPC::InjectSnippet::CompletionSource;

TEST(CursorTargetText, CollapsingMarkdownLinks) {
  std::vector<std::pair<std::string, std::string>> cases{
      {"[docs](https://example.com)", "docs"},
      {"see [a](b) and [c](d).", "see a and c."},
      {"[a]", "[a]"},
      {"[a](b", "[a](b"},
      {"[a] (b)", "[a] (b)"},
      {"[[x](y)", "[x"},  // the first "[" opens the link
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(collapsingMarkdownLinks(text), expected) << text;
}

TEST(CursorTargetText, RemovingVariationSelectorsKeepsEverythingElse) {
  EXPECT_EQ(removingVariationSelectors("\u2764\uFE0F ok"), "\u2764 ok");
  EXPECT_EQ(removingVariationSelectors("\u8FBB\U000E0100"), "\u8FBB");
  EXPECT_EQ(removingVariationSelectors("a\U0001F44D\U0001F3FDb"), "a\U0001F44D\U0001F3FDb");
}

TEST(CursorTargetText, SuffixCandidatesInOrderWithoutDuplicates) {
  std::map<std::string, std::vector<Candidate>> cases{
      // Without line breaks the stripped variants equal the first ones and go.
      {"plain", {{5, "plain", false}}},
      {"a\r\nb", {{3, "a\nb", false}, {4, "a\r\nb", false}, {2, "ab", true}}},
      {"[x](y)\n", {{7, "[x](y)\n", false}, {2, "x\n", false}, {6, "[x](y)", true}, {1, "x", false}}},
      {"\u2764\uFE0F", {{2, "\u2764\uFE0F", false}, {1, "\u2764", false}}},
      {"\U0001F44D", {{2, "\U0001F44D", false}}},
  };
  for (const auto& [suffix, expected] : cases) EXPECT_EQ(suffixCandidates(suffix), expected) << suffix;
}

TEST(CursorTargetText, PrefixCandidatesAreAllTrusted) {
  EXPECT_EQ(prefixCandidates("a\rb [c](d)"),
            (std::vector<Candidate>{{10, "a\nb [c](d)", true}, {5, "a\nb c", true}, {9, "ab [c](d)", true}}));
}

TEST(CursorTargetText, SplitAtTheCaretCountsCharacters) {
  auto split = splitAtCursor("Hi \U0001F44D\U0001F3FD!", 2);
  EXPECT_EQ(split.prefix, "Hi ");
  EXPECT_EQ(split.suffix, "\U0001F44D\U0001F3FD!");
  auto whole = splitAtCursor("Hi", 10);
  EXPECT_EQ(whole.prefix, "");
  EXPECT_EQ(whole.suffix, "Hi");
}

TEST(CursorTargetPrefix, ClosestStartThenLaterEndNeverPastTheSelection) {
  auto candidates = prefixCandidates("hello");
  // Two occurrences; the paste began at 12.
  EXPECT_EQ(prefixSelectionTarget("hello world hello", 17, 5, candidates),
            (CursorTarget{{17, 0}, Source::accessibilityPrefixSelection, true}));
  // The one ending past the selection's end is never chosen.
  EXPECT_EQ(prefixSelectionTarget("hello world hello", 16, 5, candidates),
            (CursorTarget{{5, 0}, Source::accessibilityPrefixSelection, true}));
  // Equally far from the paste's start (2): the later end wins.
  EXPECT_EQ(prefixSelectionTarget("xx__xx", 6, 4, prefixCandidates("xx")),
            (CursorTarget{{6, 0}, Source::accessibilityPrefixSelection, true}));
  EXPECT_FALSE(prefixSelectionTarget("nothing here", 12, 5, candidates));
}

TEST(CursorTargetLineBreaks, TolerantWalkTable) {
  struct Case {
    std::string suffix;
    std::string shown;
    std::int64_t end;
    std::optional<std::int64_t> expected;
  };
  std::vector<Case> cases{
      {"a\nb", "xa b", 4, 1},            // a line break shown as a blank
      {"a\nb", "xa\r\nb", 5, 1},         // as CR LF
      {"a\nb", "xab", 3, std::nullopt},  // dropped: fewer blanks than the suffix's
      {"a\nb", "xa\nc", 4, std::nullopt},
      {"\nb", "x  b", 4, 1},
      {"a\nb", "a b", 2, std::nullopt},  // the location would be negative
      {"", "abc", 3, std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(lineBreakTolerantLocation(test.suffix, test.shown, test.end), test.expected)
        << test.suffix << " in " << test.shown;
  }
}

// A field that answers from one text.
CursorFieldReader fieldShowing(std::string value) {
  return {[value] { return std::optional<std::string>(value); },
          [value](Foundation::CFRange range) -> std::optional<std::string> {
            // ASCII only in these cases: one unit per byte.
            if (range.location < 0 || range.length < 0 ||
                static_cast<std::size_t>(range.location + range.length) > value.size()) {
              return std::nullopt;
            }
            return value.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
          }};
}

TEST(CursorTargetWhole, PrefixThenSuffixThenTheUntrustedFallback) {
  // The prefix is found first.
  EXPECT_EQ(cursorTarget("Hello world", 5, {15, 0}, fieldShowing("Say Hello world")),
            (CursorTarget{{10, 0}, Source::accessibilityPrefixSelection, true}));
  // No prefix: the exact suffix, line breaks normalised.
  EXPECT_EQ(cursorTarget("Hi", 10, {6, 0}, fieldShowing("Say Hi")),
            (CursorTarget{{4, 0}, Source::accessibilitySuffixSelection, true}));
  EXPECT_EQ(cursorTarget("a\nb", 3, {5, 0}, fieldShowing("xxa\rb")),
            (CursorTarget{{2, 0}, Source::accessibilitySuffixSelection, true}));
  // A line break shown as a blank: the tolerant walk.
  EXPECT_EQ(cursorTarget("a\nb", 3, {4, 0}, fieldShowing("xa b")),
            (CursorTarget{{1, 0}, Source::accessibilitySuffixSelection, true}));
  // Nothing matches: the first candidate, untrusted; with a line break the
  // shortest trusted one.
  EXPECT_EQ(cursorTarget("abc", 3, {5, 0}, fieldShowing("zzzzz")),
            (CursorTarget{{2, 0}, Source::accessibilitySuffixSelection, false}));
  EXPECT_EQ(cursorTarget("a\nb", 3, {6, 0}, fieldShowing("zzzzzz")),
            (CursorTarget{{4, 0}, Source::accessibilitySuffixSelection, false}));
  // No candidate fits before the selection's end.
  EXPECT_FALSE(cursorTarget("abcdef", 6, {3, 0}, fieldShowing("abc")));
}

}  // namespace
