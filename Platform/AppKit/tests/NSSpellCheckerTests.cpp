// The shared spell checker's part: the range of the text it is asked about
// (UTF-16 units), the automatic language only, and nothing without a
// service.
#include "AppKit/NSSpellChecker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Answers with the word it was asked about, so a test sees which part of
// the text reached it.
class EchoingSpellChecking : public AppKit::SpellCheckingService {
 public:
  std::vector<std::string> completions(std::string_view partialWord) const override {
    return {"completion:" + std::string(partialWord)};
  }
  std::vector<std::string> guesses(std::string_view word) const override { return {"guess:" + std::string(word)}; }
};

class NSSpellCheckerTest : public ::testing::Test {
 protected:
  NSSpellCheckerTest() { AppKit::installSpellCheckingService(std::make_shared<EchoingSpellChecking>()); }
  ~NSSpellCheckerTest() override { AppKit::installSpellCheckingService(nullptr); }
};

TEST_F(NSSpellCheckerTest, TheRangeCountsUTF16UnitsAndMustBeTheTexts) {
  struct Case {
    Foundation::CFRange range;
    std::string text;
    std::optional<std::string> word;
  };
  const std::vector<Case> cases{
      {{0, 3}, "run", "run"},
      {{1, 2}, "run", "un"},
      {{0, 0}, "run", ""},
      {{3, 0}, "run", ""},
      // "é" is one unit, "😀" two.
      {{0, 2}, "é😀x", std::nullopt},
      {{0, 3}, "é😀x", "é😀"},
      {{3, 1}, "é😀x", "x"},
      // On the text's end and one past it.
      {{0, 4}, "é😀x", "é😀x"},
      {{0, 5}, "é😀x", std::nullopt},
      {{4, 1}, "é😀x", std::nullopt},
      {{-1, 2}, "run", std::nullopt},
      {{0, -1}, "run", std::nullopt},
  };
  auto& checker = AppKit::NSSpellChecker::sharedSpellChecker();
  for (const auto& entry : cases) {
    auto completions = checker.completionsForPartialWordRange(entry.range, entry.text, std::nullopt, 0);
    auto guesses = checker.guessesForWordRange(entry.range, entry.text, std::nullopt, 0);
    if (entry.word) {
      EXPECT_EQ(completions, std::vector<std::string>{"completion:" + *entry.word}) << entry.text;
      EXPECT_EQ(guesses, std::vector<std::string>{"guess:" + *entry.word}) << entry.text;
    } else {
      EXPECT_EQ(completions, std::nullopt) << entry.text << " " << entry.range.location;
      EXPECT_EQ(guesses, std::nullopt) << entry.text << " " << entry.range.location;
    }
  }
}

TEST_F(NSSpellCheckerTest, ANamedLanguageOrNoServiceGivesNothing) {
  auto& checker = AppKit::NSSpellChecker::sharedSpellChecker();
  EXPECT_EQ(checker.completionsForPartialWordRange({0, 3}, "run", std::string("en"), 0), std::nullopt);
  EXPECT_EQ(checker.guessesForWordRange({0, 3}, "run", std::string("en"), 0), std::nullopt);
  AppKit::installSpellCheckingService(nullptr);
  EXPECT_EQ(checker.completionsForPartialWordRange({0, 3}, "run", std::nullopt, 0), std::nullopt);
  EXPECT_EQ(checker.guessesForWordRange({0, 3}, "run", std::nullopt, 0), std::nullopt);
}

}  // namespace
