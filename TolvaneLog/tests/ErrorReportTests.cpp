/*
 * Builds errors and checks the rows of the reports made from them, either as whole dictionaries or
 * by looking up single rows. Own errors go through reportOf, platform errors through
 * nsErrorReport, and coding errors through decodingErrorReport or encodingErrorReport; an error
 * beneath another comes back as a dictionary inside its parent's rows. Errors from errorWith share
 * one time and one source location, which is what makes comparing whole reports possible. Two
 * tables drive the user info and coding cases, and the last test checks that deep nesting is cut
 * off.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/ErrorReports.hpp"
#include "TolvaneLog/LogError.hpp"
#include "TolvaneLog/Metadata.hpp"

namespace {

using namespace tolvane;
using namespace tolvane::Log;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using Dictionary = PropertyList::Dictionary;
using Foundation::AnyError;
using Foundation::NSError;
using tolvane::test::RedactionScope;

// Keeps the dictionary's own iteration order, so a comparison with the result also checks the
// order of the rows.
std::vector<std::string> keysOf(const Dictionary& dictionary) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : dictionary) keys.push_back(key);
  return keys;
}

// The key must be present and hold a dictionary, because the pointer from get is dereferenced
// unchecked. The result refers into the argument, so the outer report has to stay alive while it
// is used.
const Dictionary& dictionaryAt(const Dictionary& dictionary, const std::string& key) {
  return *dictionary.at(key).get<Dictionary>();
}

// Works for text rows only, under the same conditions as dictionaryAt. Rows that hold a number are
// compared as whole PropertyList values through at() instead.
const std::string& textAt(const Dictionary& dictionary, const std::string& key) {
  return *dictionary.at(key).get<std::string>();
}

// The report of an own error (not its generic metadata form).
Dictionary reportOf(const TolvaneError& error, bool redact) { return serializeForLogMetadata(error, redact); }

// A fixed instant, so the Time row can be written out in expected dictionaries.
const auto kTime = Foundation::Date::fromTimeIntervalSinceReferenceDate(100);

// The location given here shows up in the report as "Editor/Clock.tick() 12:5": the file loses its
// extension, the function follows after a dot, then line and column.
Log::Error errorWith(Message reason, std::optional<Message> help = std::nullopt,
                     std::optional<Message> recovery = std::nullopt, AnyError underlying = nullptr) {
  return Log::Error(std::move(reason), std::move(help), std::move(recovery), std::move(underlying), {}, kTime,
                    SourceCodeLocation{FileID("Editor/Clock.swift"), "tick()", 12, 5});
}

TEST(ErrorReportTest, OwnErrorWithOnlyAReasonHasFourRowsUnredactedAndTwoRedacted) {
  RedactionScope scope(true);
  // Two kinds of sensitive text in one reason: "alice" sits in the plain literal, while "token" is
  // marked with masked.
  auto error = errorWith(message("Saved by alice: ", masked(std::string("token"))));
  auto plain = reportOf(error, false);
  // Comparing the whole dictionary also fails on a surplus row, so this pins that no Help,
  // Recovery or Underlying row appears when those parts are absent.
  EXPECT_EQ(plain, (Dictionary{{"Reason", PropertyList("Saved by alice: token")},
                               {"Time", PropertyList(kTime)},
                               {"Domain", PropertyList("kit-log")},
                               {"Code location", PropertyList("Editor/Clock.tick() 12:5")}}));
  // Redaction does two things: it rewrites the Reason, turning "alice" into a placeholder and
  // "token" into "####", and it drops the Domain and Code location rows.
  auto redacted = reportOf(error, true);
  EXPECT_EQ(redacted, (Dictionary{{"Reason", PropertyList("Saved by <redacted_username>: ####")},
                                  {"Time", PropertyList(kTime)}}));
  // The member function gives the same rows, wrapped in a PropertyList.
  EXPECT_EQ(error.serializeForLogMetadata(true), PropertyList(redacted));
}

TEST(ErrorReportTest, HelpRecoveryAndNestedOwnErrors) {
  RedactionScope scope(true);
  auto inner = std::make_shared<Log::Error>(errorWith("inner alice"));
  auto error = errorWith("outer", Message("see alice"), Message("retry"), inner);
  auto report = reportOf(error, true);
  // Domain and Code location are missing because the report is redacted; the optional parts add
  // one row each.
  EXPECT_EQ(keysOf(report), (std::vector<std::string>{"Help", "Reason", "Recovery", "Time", "Underlying"}));
  EXPECT_EQ(textAt(report, "Help"), "see <redacted_username>");
  EXPECT_EQ(textAt(report, "Recovery"), "retry");
  // The redact flag reaches the nested report too, so the inner reason is rewritten like the outer
  // texts.
  EXPECT_EQ(textAt(dictionaryAt(report, "Underlying"), "Reason"), "inner <redacted_username>");
}

TEST(ErrorReportTest, UnderlyingPlatformErrorsNestAsPlatformReports) {
  RedactionScope scope(false);
  auto cancelled = std::make_shared<Foundation::CancellationError>();
  auto report = reportOf(errorWith("outer", std::nullopt, std::nullopt, cancelled), false);
  // This reference points into report, which is why the report is held in a variable rather than
  // built inside the call.
  const auto& nested = dictionaryAt(report, "Underlying");
  EXPECT_EQ(textAt(nested, "Domain"), "Swift.CancellationError");
  EXPECT_EQ(nested.at("Code"), PropertyList(Number::int64(1)));
  EXPECT_TRUE(nested.contains("Description"));
  // As a metadata value of its own, a cancellation is a single text.
  EXPECT_EQ(serializeForLogMetadata(AnyError(cancelled), true), PropertyList("Asynchronous task was cancelled"));
  // The same text is available without an error object at hand.
  EXPECT_EQ(cancellationReport(), PropertyList("Asynchronous task was cancelled"));
}

TEST(ErrorReportTest, PlatformErrorRows) {
  RedactionScope scope(true);
  // With no user info at all, a Description is still made from the domain and code, and no User
  // Info row is written.
  NSError bare("Domain.Test", 7, {});
  EXPECT_EQ(
      nsErrorReport(bare, true),
      (Dictionary{{"Domain", PropertyList("Domain.Test")},
                  {"Code", PropertyList(Number::int64(7))},
                  {"Description", PropertyList("The operation couldn\u2019t be completed. (Domain.Test error 7.)")}}));

  // The only entry is an opaque object, which has no form in a report. Leaving it out empties the
  // user info, and then the row itself is omitted rather than written as an empty dictionary.
  NSError unsupported("D", 1, {{"object", Foundation::OpaqueUserInfoObject{"thing", std::make_shared<int>(1)}}});
  EXPECT_FALSE(nsErrorReport(unsupported, false).contains("User Info"));

  NSError texts("D", 2,
                {{Foundation::NSLocalizedDescriptionKey, "Cannot open /home/alice/a"},
                 {Foundation::NSLocalizedFailureReasonErrorKey, "alice's disk"},
                 {Foundation::NSLocalizedRecoverySuggestionErrorKey, "Ask alice"}});
  // The localized texts appear twice: in rows of their own, as given, and inside User Info, where
  // redaction rewrites the user name. The expectations below check both forms of the description.
  auto report = nsErrorReport(texts, true);
  EXPECT_EQ(textAt(report, "Description"), "Cannot open /home/alice/a");
  EXPECT_EQ(textAt(report, "Reason"), "alice's disk");
  EXPECT_EQ(textAt(report, "Recovery"), "Ask alice");
  EXPECT_EQ(textAt(dictionaryAt(report, "User Info"), Foundation::NSLocalizedDescriptionKey),
            "Cannot open /home/<redacted_username>/a");
}

struct UserInfoCase {
  std::string name;
  Foundation::UserInfo userInfo;
  // Gets the User Info dictionary of the report, or an empty one when the report has no such row.
  std::function<void(const Dictionary& userInfo)> check;
};

class UserInfoReportTest : public ::testing::TestWithParam<UserInfoCase> {};

TEST_P(UserInfoReportTest, TreatsEachEntryByTheFirstRuleThatApplies) {
  RedactionScope scope(true);
  const auto& c = GetParam();
  // Each table case is reported with redaction on, so expected texts that mention alice carry the
  // placeholder.
  auto report = nsErrorReport(NSError("Domain.Test", 3, c.userInfo), true);
  Dictionary userInfo;
  // The row is absent when no entry survives. Keeping the default empty dictionary then lets the
  // cases test for left out entries with empty() or contains().
  if (auto it = report.find("User Info"); it != report.end()) userInfo = *it->second.get<Dictionary>();
  c.check(userInfo);
}

// The domain is what tells these errors apart in the expectations; the code is 1 for each of them.
AnyError nsErrorNamed(const std::string& domain) { return std::make_shared<NSError>(domain, 1); }

INSTANTIATE_TEST_SUITE_P(
    Table, UserInfoReportTest,
    ::testing::Values(
        UserInfoCase{"FilePathIsRedacted",
                     {{Foundation::NSFilePathErrorKey, "/home/alice/x"}, {"NSDestinationFilePath", "/alice"}},
                     [](const Dictionary& info) {
                       EXPECT_EQ(textAt(info, Foundation::NSFilePathErrorKey), "/home/<redacted_username>/x");
                       // A path that consists of nothing but the user name is rewritten as well,
                       // and its slash is kept.
                       EXPECT_EQ(textAt(info, "NSDestinationFilePath"), "/<redacted_username>");
                     }},
        UserInfoCase{"URLGivesItsDecodedPath",
                     {{Foundation::NSURLErrorKey, Foundation::URL::fileURL("/home/alice/a b")}},
                     [](const Dictionary& info) {
                       // A URL is reported as a plain path: no scheme, and the space in "a b"
                       // stays a space.
                       EXPECT_EQ(textAt(info, Foundation::NSURLErrorKey), "/home/<redacted_username>/a b");
                     }},
        UserInfoCase{"EncodingGivesItsName",
                     {{Foundation::NSStringEncodingErrorKey, 4}},
                     [](const Dictionary& info) {
                       // The key decides here: 4 under the encoding key becomes an encoding name,
                       // while the next case shows that 4 under "count" stays a number.
                       EXPECT_EQ(textAt(info, Foundation::NSStringEncodingErrorKey), "Unicode (UTF-8)");
                     }},
        UserInfoCase{"NumberUnderAnotherKeyStaysANumber",
                     {{"count", 4}, {"ratio", 0.5}},
                     [](const Dictionary& info) {
                       // Integers and floating values keep their kind, int64 for 4 and float64 for
                       // 0.5.
                       EXPECT_EQ(info.at("count"), PropertyList(Number::int64(4)));
                       EXPECT_EQ(info.at("ratio"), PropertyList(Number::float64(0.5)));
                     }},
        UserInfoCase{"UnderlyingErrorNests",
                     {{Foundation::NSUnderlyingErrorKey, nsErrorNamed("Inner")}},
                     [](const Dictionary& info) {
                       // The nested value is a full platform report, with a Domain row of its own.
                       EXPECT_EQ(textAt(dictionaryAt(info, Foundation::NSUnderlyingErrorKey), "Domain"), "Inner");
                     }},
        UserInfoCase{"MultipleUnderlyingErrorsKeepOnlyErrors",
                     {{Foundation::NSMultipleUnderlyingErrorsKey,
                       Foundation::UserInfoArray{nsErrorNamed("One"), "text", nsErrorNamed("Two")}}},
                     [](const Dictionary& info) {
                       const auto& array =
                           *info.at(Foundation::NSMultipleUnderlyingErrorsKey).get<PropertyList::Array>();
                       // The text between the two errors is dropped and the order is kept, so
                       // "Two" moves from index 2 to index 1. The size must be asserted first,
                       // because array[1] below is read unchecked.
                       ASSERT_EQ(array.size(), 2u);
                       EXPECT_EQ(*array[1].get<Dictionary>()->at("Domain").get<std::string>(), "Two");
                     }},
        UserInfoCase{"ArrayWithoutErrorsUnderTheMultipleKeyIsLeftOut",
                     {{Foundation::NSMultipleUnderlyingErrorsKey, Foundation::UserInfoArray{"a"}}},
                     [](const Dictionary& info) { EXPECT_TRUE(info.empty()); }},
        UserInfoCase{
            "CancellationUnderAnotherKeyIsItsText",
            {{"reason", AnyError(std::make_shared<Foundation::CancellationError>())}},
            [](const Dictionary& info) { EXPECT_EQ(textAt(info, "reason"), "Asynchronous task was cancelled"); }},
        UserInfoCase{"EmptyKeyIsSkipped", {{"", "x"}}, [](const Dictionary& info) { EXPECT_TRUE(info.empty()); }},
        UserInfoCase{"ArrayWithAnUnsupportedElementIsLeftOut",
                     {{"list", Foundation::UserInfoArray{"a", Foundation::OpaqueUserInfoObject{"o", nullptr}}},
                      {"names", Foundation::UserInfoArray{"alice", 2}}},
                     [](const Dictionary& info) {
                       // One unsupported element drops the entire array. This differs from the key
                       // for multiple underlying errors, where unsuitable elements are filtered
                       // out one by one.
                       EXPECT_FALSE(info.contains("list"));
                       // Elements are treated singly: the text is redacted and the number passes
                       // through.
                       EXPECT_EQ(info.at("names"), PropertyList(PropertyList::Array{PropertyList("<redacted_username>"),
                                                                                    PropertyList(Number::int64(2))}));
                     }}),
    [](const ::testing::TestParamInfo<UserInfoCase>& info) { return info.param.name; });

TEST(ErrorReportTest, MetadataFormOfAnErrorInRecordMetadata) {
  RedactionScope scope(true);
  Metadata metadata{{"error", AnyError(std::make_shared<Log::Error>(errorWith("failed for alice")))},
                    {"platform", AnyError(std::make_shared<NSError>("D", 9))}};
  auto dictionary = metadata.asDictionary(true);
  // Has to stop the test on failure, since the optional is dereferenced below.
  ASSERT_TRUE(dictionary);
  // Own and platform errors may share one metadata dictionary, and each takes the report form of
  // its kind.
  EXPECT_EQ(textAt(dictionaryAt(*dictionary, "error"), "Reason"), "failed for <redacted_username>");
  EXPECT_EQ(dictionaryAt(*dictionary, "platform").at("Code"), PropertyList(Number::int64(9)));
}

struct CodingCase {
  std::string name;
  CodingErrorFacts facts;
  // The complete report, so rows that belong to another kind of coding error make the case fail.
  Dictionary expected;
};

class CodingErrorReportTest : public ::testing::TestWithParam<CodingCase> {};

TEST_P(CodingErrorReportTest, WritesTheCaseRows) {
  const auto& c = GetParam();
  // Only invalidValue goes to the encoding report. Case::other is handled by both functions; the
  // table takes it through decoding, and a later test takes it through encoding.
  auto report = c.facts.kind == CodingErrorFacts::Case::invalidValue ? encodingErrorReport(c.facts, true)
                                                                     : decodingErrorReport(c.facts, true);
  EXPECT_EQ(report, c.expected);
}

// Fills the same fields whatever the kind, so the expected rows prove which of them a kind uses.
// For keyNotFound the key "name" is reported, but the type "Int" and the value "nan" are not.
CodingErrorFacts facts(CodingErrorFacts::Case kind) {
  CodingErrorFacts result;
  result.kind = kind;
  result.expectedType = "Int";
  result.key = "name";
  result.value = "nan";
  result.codingPath = {"items", "0"};
  result.debugDescription = "Expected Int for alice";
  result.localizedDescription = "The data couldn\u2019t be read.";
  return result;
}

// Adds the two rows shared by the kinds that have a coding context. The path {"items", "0"} is
// joined to "items, 0".
Dictionary context(Dictionary rows) {
  rows.insert_or_assign("Coding path", PropertyList("items, 0"));
  rows.insert_or_assign("Description", PropertyList("Expected Int for alice"));
  return rows;
}

using Case = CodingErrorFacts::Case;

// Case::other is the one entry without context(): its single row is the localized description, and
// the path and debug description it also carries are not reported.
INSTANTIATE_TEST_SUITE_P(
    Table, CodingErrorReportTest,
    ::testing::Values(
        CodingCase{"TypeMismatch", facts(Case::typeMismatch),
                   context({{"Reason", PropertyList("Decoding process couldn't decode value of the expected type")},
                            {"Coding expected type", PropertyList("Int")}})},
        CodingCase{"ValueNotFound", facts(Case::valueNotFound),
                   context({{"Reason", PropertyList("Decoding process found a unexpected null value")},
                            {"Coding expected type", PropertyList("Int")}})},
        CodingCase{"KeyNotFound", facts(Case::keyNotFound),
                   context({{"Reason", PropertyList("Decoding process didn't find key in decoding container")},
                            {"Coding key", PropertyList("name")}})},
        CodingCase{"DataCorrupted", facts(Case::dataCorrupted),
                   context({{"Reason", PropertyList("Decoding proccess encountered corrupted or invalid data")}})},
        CodingCase{
            "OtherDecodingCase", facts(Case::other), {{"Reason", PropertyList("The data couldn\u2019t be read.")}}},
        CodingCase{"InvalidValue", facts(Case::invalidValue),
                   context({{"Reason", PropertyList("Encoding proccess couldn't encode the given value")},
                            {"Coding value", PropertyList("nan")}})}),
    [](const ::testing::TestParamInfo<CodingCase>& info) { return info.param.name; });

TEST(ErrorReportTest, CodingReportsNestTheirUnderlyingErrorAndAllowAnEmptyPath) {
  RedactionScope scope(true);
  auto keyNotFound = facts(Case::keyNotFound);
  // An empty path still yields a Coding path row, holding an empty text.
  keyNotFound.codingPath.clear();
  keyNotFound.underlyingError = std::make_shared<Log::Error>(errorWith("by alice"));
  auto report = decodingErrorReport(keyNotFound, true);
  EXPECT_EQ(textAt(report, "Coding path"), "");
  // Coding reports name this row "Underlying error", whereas own errors use "Underlying".
  EXPECT_EQ(textAt(dictionaryAt(report, "Underlying error"), "Reason"), "by <redacted_username>");

  auto other = facts(Case::other);
  // A platform error attached to the facts supplies the Code row for a case that has no rows of
  // its own.
  other.platformError = std::make_shared<NSError>("NSCocoaErrorDomain", 4866);
  EXPECT_EQ(encodingErrorReport(other, false).at("Code"), PropertyList(Number::int64(4866)));
}

TEST(ErrorReportTest, NestedReportsStopAtTheNestingBound) {
  AnyError error = std::make_shared<Log::Error>("0");
  // Wraps outwards: "0" is the innermost error and "299" the outermost, 300 errors in all.
  for (int i = 1; i < 300; ++i) {
    error = std::make_shared<Log::Error>(Message(std::to_string(i)), std::nullopt, std::nullopt, error);
  }
  // The cast to a reference throws std::bad_cast if the outermost error were not an own error, so
  // no null check is needed.
  auto report = reportOf(dynamic_cast<const TolvaneError&>(*error), false);
  // Starts at 1 because the outermost report counts as a level; each Underlying row adds one.
  std::size_t depth = 1;
  const Dictionary* level = &report;
  while (level->contains("Underlying")) {
    level = level->at("Underlying").get<Dictionary>();
    ++depth;
  }
  // The loop ends at the first report without an Underlying row. The check needs a bound of at
  // most 300, since a chain of 300 errors cannot show a deeper cut.
  EXPECT_EQ(depth, kMaxErrorNestingDepth);
}

}  // namespace
