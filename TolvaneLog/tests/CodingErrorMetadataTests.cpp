/*
 * Checks how decoding and encoding errors are turned into dictionaries for log metadata. Real
 * failures are provoked by putting bad JSON or a NaN through the JSON coders, and the resulting
 * report is compared with the expected rows. The same error takes two forms depending on its
 * place: a coding report with reason, path and description when it stands as a value, and a
 * platform error with domain and code when it underlies another error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKit/Text/Character.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneLog/ErrorReports.hpp"
#include "TolvaneLog/LogError.hpp"
#include "TolvaneLog/Metadata.hpp"

namespace coding_report_sample {

// The decoding target. Its field names are the coding keys in the expected paths, and its member
// types give the reported ones: long is reported as Swift.Int and std::string as Swift.String, so
// renaming or retyping a field changes the expectations below.
struct Order {
  std::string name;
  long count = 0;
  std::vector<long> items;
  double ratio = 0;
};
BOOST_DESCRIBE_STRUCT(Order, (), (name, count, items, ratio))

}  // namespace coding_report_sample

namespace {

using namespace tolvane;
using namespace tolvane::Log;
using coding_report_sample::Order;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using Dictionary = PropertyList::Dictionary;
using Foundation::AnyError;
using tolvane::test::RedactionScope;

using tolvane::testing::decodingFailure;

// JSON has no form for NaN, so encoding an Order whose ratio is NaN throws, and the caught error
// is returned by value. The field that holds the NaN is what puts "ratio" in the coding path of
// the report.
EncodingError nanEncodingFailure() {
  try {
    (void)JSONEncoder().encode(Order{"a", 1, {}, std::numeric_limits<double>::quiet_NaN()});
  } catch (const EncodingError& error) {
    return error;
  }
  ADD_FAILURE() << "encoding NaN succeeded";
  // ADD_FAILURE doesn't leave the function, so a placeholder error is still needed as the result.
  return EncodingError::invalidValue({}, "", {{}, "", nullptr});
}

// The metadata form of an error held as a value, as a record's metadata has it.
Dictionary metadataFormOf(const Foundation::Error& error, bool redact) {
  auto form = serializeForLogMetadata(error.clone(), redact);
  EXPECT_TRUE(form.get<Dictionary>()) << "the report is a dictionary";
  // EXPECT_TRUE above lets the function go on, so an empty dictionary is returned for a report of
  // another kind instead of a null pointer being dereferenced.
  return form.get<Dictionary>() ? *form.get<Dictionary>() : Dictionary{};
}

struct DecodingReportCase {
  std::string name;
  std::string json;
  Dictionary rows;  // every row but "Description" and "Underlying error"
};

class DecodingErrorMetadataTest : public ::testing::TestWithParam<DecodingReportCase> {};

// Runs once for each row of the table. The description and any underlying error are taken from the
// error itself, so the table holds just the rows that depend on the kind of failure. The redaction
// flag passed to the report is tried both ways while the redaction scope is on.
TEST_P(DecodingErrorMetadataTest, AJSONDecoderErrorIsReportedWithItsCaseRows) {
  RedactionScope scope(true);
  const auto& c = GetParam();
  auto error = decodingFailure<Order>(c.json);
  auto report = metadataFormOf(error, false);
  Dictionary expected = c.rows;
  expected.insert_or_assign("Description", PropertyList(error.contextDescription()));
  if (error.context().underlyingError) {
    expected.insert_or_assign("Underlying error", errorForm(*error.context().underlyingError, false));
  }
  EXPECT_EQ(report, expected) << error.debugDescription();
  // The texts of a decoding report are never redacted.
  EXPECT_EQ(metadataFormOf(error, true), report);
}

// Each JSON text breaks one thing: the first leaves out name, the second gives count a string, the
// third puts null at position 1 of items, which yields the path "items, Index 1", and the last
// stops in mid-object. A failure at the top level, such as the missing key, has an empty path.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodingErrorMetadataTest,
    ::testing::Values(
        DecodingReportCase{"KeyNotFound",
                           R"({"count":1,"items":[],"ratio":0})",
                           {{"Reason", PropertyList("Decoding process didn't find key in decoding container")},
                            {"Coding key", PropertyList("name")},
                            {"Coding path", PropertyList("")}}},
        DecodingReportCase{"TypeMismatch",
                           R"({"name":"a","count":"many","items":[],"ratio":0})",
                           {{"Reason", PropertyList("Decoding process couldn't decode value of the expected type")},
                            {"Coding expected type", PropertyList("Swift.Int")},
                            {"Coding path", PropertyList("count")}}},
        DecodingReportCase{"ValueNotFound",
                           R"({"name":"a","count":1,"items":[4,null],"ratio":0})",
                           {{"Reason", PropertyList("Decoding process found a unexpected null value")},
                            {"Coding expected type", PropertyList("Swift.Int")},
                            {"Coding path", PropertyList("items, Index 1")}}},
        DecodingReportCase{"DataCorrupted",
                           R"({"name":"a",)",
                           {{"Reason", PropertyList("Decoding proccess encountered corrupted or invalid data")},
                            {"Coding path", PropertyList("")}}}),
    [](const ::testing::TestParamInfo<DecodingReportCase>& info) { return info.param.name; });

TEST(CodingErrorMetadataTest, CorruptJSONCarriesTheParsersErrorAsUnderlyingError) {
  auto error = decodingFailure<Order>("{not json");
  auto report = metadataFormOf(error, false);
  EXPECT_EQ(report.at("Description"), PropertyList("The given data was not valid JSON."));
  const auto* underlying = report.at("Underlying error").get<Dictionary>();
  ASSERT_TRUE(underlying);
  EXPECT_EQ(underlying->at("Domain"), PropertyList("NSCocoaErrorDomain"));
  EXPECT_EQ(underlying->at("Code"), PropertyList(Number::int64(3840)));
}

TEST(CodingErrorMetadataTest, AValuesOwnCorruptDataIsNotRedacted) {
  RedactionScope scope(true);
  // The second element is a string of five characters where one Character is expected, so decoding
  // rejects it at Index 1. Its text stays in the description even with redaction asked for.
  auto error = decodingFailure<std::vector<Character>>(R"(["a","alice"])");
  auto report = metadataFormOf(error, true);
  EXPECT_EQ(report, (Dictionary{{"Reason", PropertyList("Decoding proccess encountered corrupted or invalid data")},
                                {"Coding path", PropertyList("Index 1")},
                                {"Description", PropertyList("Invalid character: 'alice'")}}));
}

TEST(CodingErrorMetadataTest, AnEncodingErrorIsReportedWithTheInvalidValue) {
  auto error = nanEncodingFailure();
  auto report = metadataFormOf(error, false);
  EXPECT_EQ(report, (Dictionary{{"Reason", PropertyList("Encoding proccess couldn't encode the given value")},
                                {"Coding value", PropertyList("nan")},
                                {"Coding path", PropertyList("ratio")},
                                {"Description", PropertyList(error.contextDescription())}}));
  EXPECT_EQ(error.contextDescription(), "Unable to encode Double.nan directly in JSON.");
}

TEST(CodingErrorMetadataTest, RecordMetadataAndUserInfoUseTheCodingReports) {
  RedactionScope scope(false);
  // ratio is the one key left out, which fixes the error's kind and its "Coding key" row.
  auto decoding = decodingFailure<Order>(R"({"name":"a","count":1,"items":[]})");
  ASSERT_EQ(decoding.kind(), DecodingError::Kind::keyNotFound);
  auto encoding = nanEncodingFailure();

  Metadata metadata{{"decoding", decoding.clone()}, {"encoding", encoding.clone()}};
  auto dictionary = metadata.asDictionary(false);
  ASSERT_TRUE(dictionary);
  EXPECT_EQ(dictionary->at("decoding"), PropertyList(metadataFormOf(decoding, false)));
  EXPECT_EQ(dictionary->at("decoding").get<Dictionary>()->at("Coding key"), PropertyList("ratio"));
  EXPECT_EQ(dictionary->at("encoding"), PropertyList(metadataFormOf(encoding, false)));

  // In a platform error's user info under another key: its own report.
  Foundation::NSError platform("D", 3, {{"request", AnyError(decoding.clone())}});
  auto platformReport = nsErrorReport(platform, false);
  const auto& userInfo = *platformReport.at("User Info").get<Dictionary>();
  EXPECT_EQ(userInfo.at("request"), PropertyList(metadataFormOf(decoding, false)));
}

// As the underlying error of a Log::Error, the same two failures lose their coding path: the
// missing key becomes code 4865 and the NaN code 4866, both in NSCocoaErrorDomain.
TEST(CodingErrorMetadataTest, InAnUnderlyingPositionTheyAreWrittenAsPlatformErrors) {
  auto decoding = decodingFailure<Order>(R"({"name":"a","count":1,"items":[]})");
  auto encoding = nanEncodingFailure();
  struct Expected {
    AnyError error;
    std::int64_t code;
  };
  for (const auto& [error, code] : {Expected{decoding.clone(), 4865}, Expected{encoding.clone(), 4866}}) {
    Log::Error outer(Message("Saving failed"), std::nullopt, std::nullopt, error);
    auto report = serializeForLogMetadata(static_cast<const TolvaneError&>(outer), false);
    ASSERT_TRUE(report.contains("Underlying"));
    const auto& nested = *report.at("Underlying").get<Dictionary>();
    EXPECT_EQ(nested.at("Domain"), PropertyList("NSCocoaErrorDomain"));
    EXPECT_EQ(nested.at("Code"), PropertyList(Number::int64(code)));
    EXPECT_FALSE(nested.contains("Coding path"));
  }
}

TEST(CodingErrorMetadataTest, FactsCarryTheErrorsOwnValues) {
  // count, items and ratio are missing as well, so the expected mismatch relies on name being
  // decoded first, as the struct lists it.
  auto typeMismatch = decodingFailure<Order>(R"({"name":true})");
  auto facts = codingErrorFacts(typeMismatch);
  EXPECT_EQ(facts.kind, CodingErrorFacts::Case::typeMismatch);
  EXPECT_EQ(facts.expectedType, "Swift.String");
  EXPECT_EQ(facts.codingPath, (std::vector<std::string>{"name"}));
  EXPECT_EQ(facts.debugDescription, typeMismatch.contextDescription());
  ASSERT_TRUE(facts.platformError);
  EXPECT_EQ(facts.platformError->nsError().code(), 4864);
}

}  // namespace
