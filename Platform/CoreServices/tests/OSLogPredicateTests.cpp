/*
 * Exercises predicate matching on records held in maps, with no log behind them. A parameterised
 * suite runs one predicate with two alternatives against several records, and a plain test covers
 * a predicate that has none.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CoreServices/OSLog.hpp"

using CoreServices::OSLogPredicate;

namespace {

struct PredicateCase {
  // Becomes part of the generated test's name, so it must be unique and use only letters and
  // digits.
  std::string name;
  std::map<std::string, std::string> record;
  std::optional<std::string> message;
  bool matches;
};

// The pasteboard server's two kinds of line, joined by OR, under a common
// subsystem.
OSLogPredicate pasteboardLines() {
  OSLogPredicate predicate;
  predicate.fields = {{"subsystem", "com.apple.pasteboard"}};
  // Each alternative pairs its own fields with its own text, and both halves must hold together.
  // The second asks for no category, so a record without one can still match it.
  predicate.anyOf = {{{{"process", "pboard"}, {"category", "general"}}, std::string("has new generation")},
                     {{{"process", "useractivityd"}}, std::string("Got type update")}};
  return predicate;
}

class OSLogPredicateTest : public ::testing::TestWithParam<PredicateCase> {};

TEST_P(OSLogPredicateTest, ARecordMatchesTheCommonPartAndOneAlternative) {
  const auto& param = GetParam();
  // A field absent from the record gives nullopt, which fails any clause that names it.
  auto field = [&param](const std::string& name) -> std::optional<std::string> {
    auto found = param.record.find(name);
    if (found == param.record.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(pasteboardLines().matches(field, param.message), param.matches);
}

// In "alternativeTextOfTheOther" the fields fit the first alternative and the text fits the
// second, so neither matches as a whole. "commonFieldMissing" satisfies the second alternative
// completely but fails on the absent subsystem. "noAlternative" passes the common part and then
// matches neither process.
INSTANTIATE_TEST_SUITE_P(
    Cases, OSLogPredicateTest,
    ::testing::Values(
        PredicateCase{"first",
                      {{"subsystem", "com.apple.pasteboard"}, {"process", "pboard"}, {"category", "general"}},
                      "Apple CFPasteboard general has new generation 3",
                      true},
        PredicateCase{"second",
                      {{"subsystem", "com.apple.pasteboard"}, {"process", "useractivityd"}},
                      "[PBOARD CONTROLLER] Got type update from client, gen: 3",
                      true},
        PredicateCase{"alternativeTextOfTheOther",
                      {{"subsystem", "com.apple.pasteboard"}, {"process", "pboard"}, {"category", "general"}},
                      "Got type update",
                      false},
        PredicateCase{"noMessage",
                      {{"subsystem", "com.apple.pasteboard"}, {"process", "pboard"}, {"category", "general"}},
                      std::nullopt,
                      false},
        PredicateCase{"commonFieldMissing", {{"process", "useractivityd"}}, "Got type update", false},
        PredicateCase{
            "noAlternative", {{"subsystem", "com.apple.pasteboard"}, {"process", "other"}}, "anything", false}),
    [](const auto& info) { return info.param.name; });

TEST(OSLogPredicate, WithoutAlternativesOnlyTheCommonPartCounts) {
  // anyOf stays empty, which means no further condition, not that nothing can match.
  OSLogPredicate predicate{{{"category", "general"}}, std::string("generation")};
  auto general = [](const std::string& name) -> std::optional<std::string> {
    if (name == "category") return "general";
    return std::nullopt;
  };
  EXPECT_TRUE(predicate.matches(general, std::string("new generation 1")));
  // The category still matches here; the text alone causes the refusal.
  EXPECT_FALSE(predicate.matches(general, std::string("other")));
}

}  // namespace
