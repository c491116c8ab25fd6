/*
 * Checks the JSON form of the number format styles, their rounding rules and precision, and of the
 * error submission setting. Round trip tests compare exact JSON text and then decode it to an
 * equal value. Failure tables share FailureCase and expectFailure, which compare the kind of the
 * error, the path to the faulty field and, where given, the message. Single tests cover input that
 * decodes although the styles do not write it in that form.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneLog/ErrorSubmission.hpp"
#include "TolvaneLog/FloatingFormatStyle.hpp"
#include "TolvaneLog/IntegerFormatStyle.hpp"

namespace {

using namespace tolvane;
using namespace tolvane::Log;

// Joins the keys with ", ", so a nested field reads "precision, option". A failure at the
// outermost object has an empty path.
std::string pathText(const std::vector<CodingKey>& path) { return describeCodingPath(path); }

using tolvane::testing::decodingFailure;

// --- Integer style

struct IntegerRoundTrip {
  IntegerFormatStyle<long> style;
  // Serves in both directions: the exact text the style encodes to, and the input that must decode
  // to an equal style.
  std::string json;
};

TEST(IntegerFormatStyleCodingTest, CodesItsFieldsByNameInOrder) {
  const std::vector<IntegerRoundTrip> cases = {
      {IntegerFormatStyle<long>(10, {3, " "}), R"({"groupSeparator":" ","groupSize":3,"radix":10})"},
      {IntegerFormatStyle<long>(16, {2, ":"}), R"({"groupSeparator":":","groupSize":2,"radix":16})"},
      {IntegerFormatStyle<long>(2, {0, "\u202F"}), "{\"groupSeparator\":\"\u202F\",\"groupSize\":0,\"radix\":2}"},
  };
  for (const auto& c : cases) {
    // Text is compared, not parsed JSON, so the order of the fields is part of the check.
    EXPECT_EQ(JSONEncoder().encode(c.style), c.json);
    EXPECT_EQ(JSONDecoder().decode<IntegerFormatStyle<long>>(c.json), c.style) << c.json;
  }
  // The fields come in another order than the encoder writes, which decoding accepts.
  auto style =
      JSONDecoder().decode<IntegerFormatStyle<std::uint64_t>>(R"({"radix":16,"groupSize":2,"groupSeparator":":"})");
  // 1234567 is 12D687 in base 16; groups of two digits, counted from the right, give 12:D6:87.
  EXPECT_EQ(style.format(1234567), "12:D6:87");
}

TEST(IntegerFormatStyleCodingTest, DecodingKeepsTheRadixAsItComes) {
  auto style = JSONDecoder().decode<IntegerFormatStyle<int>>(R"({"groupSeparator":" ","groupSize":3,"radix":40})");
  // Decoding neither rejects nor adjusts 40, and encoding the style again writes the same number.
  EXPECT_EQ(style.radix(), 40);
  EXPECT_EQ(JSONEncoder().encode(style), R"({"groupSeparator":" ","groupSize":3,"radix":40})");
}

// Shared by the integer and floating tables. A missing key is reported at the object that lacks
// it, a bad value at the key that holds it.
struct FailureCase {
  std::string name;
  std::string json;
  DecodingError::Kind kind;
  std::string codingPath;
  std::string debugDescription;  // checked when not empty
};

void expectFailure(const DecodingError& error, const FailureCase& c) {
  // The error's own description is printed on a mismatch, since the kinds alone say little about
  // the cause.
  EXPECT_EQ(error.kind(), c.kind) << error.debugDescription();
  EXPECT_EQ(pathText(error.codingPath()), c.codingPath);
  // Cases without an expected message leave its wording open and check only kind and path.
  if (!c.debugDescription.empty()) {
    EXPECT_EQ(error.contextDescription(), c.debugDescription);
  }
}

class IntegerFormatStyleDecodingFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(IntegerFormatStyleDecodingFailureTest, FailsWithTheDecodingError) {
  const auto& c = GetParam();
  // The input has to fail; the helper hands back the decoding error for inspection.
  auto error = decodingFailure<IntegerFormatStyle<long>>(c.json);
  expectFailure(error, c);
}

// The kind separates wrong type from wrong value. A number as separator or an array in place of
// the object is a typeMismatch. A group size of 300, beyond the 255 that eight bits hold, and a
// radix of -1 are numbers as expected but out of range, so they are dataCorrupted. The separator
// "ab" is text, yet not a single character, and is dataCorrupted too.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerFormatStyleDecodingFailureTest,
    ::testing::Values(FailureCase{"MissingRadix", R"({"groupSeparator":" ","groupSize":3})",
                                  DecodingError::Kind::keyNotFound, "", ""},
                      FailureCase{"MissingSeparator", R"({"groupSize":3,"radix":10})", DecodingError::Kind::keyNotFound,
                                  "", ""},
                      FailureCase{"SeparatorOfTwoCharacters", R"({"groupSeparator":"ab","groupSize":3,"radix":10})",
                                  DecodingError::Kind::dataCorrupted, "groupSeparator", "Invalid character: 'ab'"},
                      FailureCase{"EmptySeparator", R"({"groupSeparator":"","groupSize":3,"radix":10})",
                                  DecodingError::Kind::dataCorrupted, "groupSeparator", "Invalid character: ''"},
                      FailureCase{"SeparatorAsNumber", R"({"groupSeparator":1,"groupSize":3,"radix":10})",
                                  DecodingError::Kind::typeMismatch, "groupSeparator", ""},
                      FailureCase{"GroupSizeBeyondEightBits", R"({"groupSeparator":" ","groupSize":300,"radix":10})",
                                  DecodingError::Kind::dataCorrupted, "groupSize", ""},
                      FailureCase{"NegativeRadix", R"({"groupSeparator":" ","groupSize":3,"radix":-1})",
                                  DecodingError::Kind::dataCorrupted, "radix", ""},
                      FailureCase{"NotAnObject", R"([" ",3,10])", DecodingError::Kind::typeMismatch, "", ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// --- Floating style

struct FloatingRoundTrip {
  // Becomes the name of the generated test, so it must be unique in its table and hold only
  // letters, digits or underscores.
  std::string name;
  FloatingFormatStyle<double> style;
  std::string json;
};

class FloatingFormatStyleCodingTest : public ::testing::TestWithParam<FloatingRoundTrip> {};

TEST_P(FloatingFormatStyleCodingTest, CodesItsFieldsByNameLeavingOutAbsentOnes) {
  const auto& c = GetParam();
  // A field without a value must not show up as null, and comparing the exact text proves that.
  EXPECT_EQ(JSONEncoder().encode(c.style), c.json);
  EXPECT_EQ(JSONDecoder().decode<FloatingFormatStyle<double>>(c.json), c.style);
}

// A style made without rounding still writes the rule "toNearestOrEven", but no increment.
// fractionLength(2) writes minFraction and maxFraction as 2 along with minInt 1, and leaves out
// maxInt, which has no bound. In the last case maxFraction is the open bound and is missing
// instead.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatingFormatStyleCodingTest,
    ::testing::Values(
        FloatingRoundTrip{"MessageStyle", FloatingFormatStyle<double>({3, " "}, "."),
                          R"({"decimalSeparator":".","groupSeparator":" ","groupSize":3,)"
                          R"("roundingRule":"toNearestOrEven"})"},
        FloatingRoundTrip{
            "RoundingAndFractionLength",
            FloatingFormatStyle<double>({2, "'"}, " dot ", FloatingFormat::Rounding{RoundingRule::up, 0.5},
                                        NumberPrecision::fractionLength(2)),
            R"({"decimalSeparator":" dot ","groupSeparator":"'","groupSize":2,"roundingRule":"up",)"
            R"("roundingIncrement":0.5,"precision":{"option":{"integerAndFractionalLength":)"
            R"({"minInt":1,"minFraction":2,"maxFraction":2}}}})"},
        FloatingRoundTrip{
            "SignificantDigits",
            FloatingFormatStyle<double>({3, ","}, ".", std::nullopt, NumberPrecision::significantDigits(2, 4)),
            R"({"decimalSeparator":".","groupSeparator":",","groupSize":3,)"
            R"("roundingRule":"toNearestOrEven","precision":{"option":{"significantDigits":)"
            R"({"min":2,"max":4}}}})"},
        FloatingRoundTrip{
            "AllLengthBounds",
            FloatingFormatStyle<double>({3, " "}, ".", FloatingFormat::Rounding{RoundingRule::awayFromZero, 0.25},
                                        NumberPrecision::integerAndFractionLength(2, 5, 1, std::nullopt)),
            R"({"decimalSeparator":".","groupSeparator":" ","groupSize":3,"roundingRule":"awayFromZero",)"
            R"("roundingIncrement":0.25,"precision":{"option":{"integerAndFractionalLength":)"
            R"({"minInt":2,"maxInt":5,"minFraction":1}}}})"}),
    [](const ::testing::TestParamInfo<FloatingRoundTrip>& info) { return info.param.name; });

TEST(FloatingFormatStyleDecodingTest, StoresTheFieldsAsTheyCome) {
  // A rule may come without an increment, which no initialiser makes.
  auto style = JSONDecoder().decode<FloatingFormatStyle<float>>(
      R"({"decimalSeparator":",","groupSeparator":".","groupSize":3,"roundingRule":"down"})");
  EXPECT_EQ(style.roundingRule(), RoundingRule::down);
  // The two optional fields stay empty; decoding fills in no increment for the rule.
  EXPECT_FALSE(style.roundingIncrement());
  EXPECT_FALSE(style.precision());
  // Groups of three with "." and a decimal "," turn -1234.5 into -1.234,5. The rule "down" comes
  // without an increment here, and the fraction is kept.
  EXPECT_EQ(style.format(-1234.5f), "-1.234,5");
  // The platform's minimums may be left out.
  auto lengths =
      JSONDecoder().decode<NumberPrecision>(R"({"option":{"integerAndFractionalLength":{"maxFraction":1}}})");
  // The arguments are minimum and maximum integer digits, then minimum and maximum fraction
  // digits. The missing minimums become 1 and 0, and the missing integer maximum means no bound.
  EXPECT_EQ(lengths, NumberPrecision::integerAndFractionLength(1, std::nullopt, 0, 1));
}

// A rule is coded as a bare JSON string, so each name must match letter for letter in both
// directions.
TEST(FloatingFormatStyleDecodingTest, EveryRoundingRuleIsCodedByItsName) {
  const std::vector<std::pair<RoundingRule, std::string>> rules = {
      {RoundingRule::toNearestOrAwayFromZero, "toNearestOrAwayFromZero"},
      {RoundingRule::toNearestOrEven, "toNearestOrEven"},
      {RoundingRule::up, "up"},
      {RoundingRule::down, "down"},
      {RoundingRule::towardZero, "towardZero"},
      {RoundingRule::awayFromZero, "awayFromZero"},
  };
  for (const auto& [rule, name] : rules) {
    EXPECT_EQ(JSONEncoder().encode(rule), "\"" + name + "\"");
    EXPECT_EQ(JSONDecoder().decode<RoundingRule>("\"" + name + "\""), rule);
  }
}

class FloatingFormatStyleDecodingFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FloatingFormatStyleDecodingFailureTest, FailsWithTheDecodingError) {
  const auto& c = GetParam();
  auto error = decodingFailure<FloatingFormatStyle<double>>(c.json);
  expectFailure(error, c);
}

// Starts an object with three valid fields, so a failure can only come from the tail. A tail that
// is not empty must begin with a comma; the closing brace is added here.
std::string floatingJSON(const std::string& tail) {
  return R"({"decimalSeparator":".","groupSeparator":" ","groupSize":3)" + tail + "}";
}

// The option object must hold exactly one known key. Two known ones fail, and so does "digits"
// alone, as it counts as none; both give the same message at "precision, option". The significant
// digits need their minimum, unlike the lengths, whose minimums have defaults. That failure lies
// three keys deep, which shows that the path grows with each nested object.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatingFormatStyleDecodingFailureTest,
    ::testing::Values(
        FailureCase{"MissingRoundingRule", floatingJSON(""), DecodingError::Kind::keyNotFound, "", ""},
        FailureCase{"MissingDecimalSeparator", R"({"groupSeparator":" ","groupSize":3,"roundingRule":"up"})",
                    DecodingError::Kind::keyNotFound, "", ""},
        FailureCase{"UnknownRoundingRule", floatingJSON(R"(,"roundingRule":"halfUp")"),
                    DecodingError::Kind::dataCorrupted, "roundingRule",
                    "Cannot initialize FloatingPointRoundingRule from invalid String value halfUp"},
        FailureCase{"SeparatorOfTwoCharacters",
                    R"({"decimalSeparator":".","groupSeparator":"  ","groupSize":3,"roundingRule":"up"})",
                    DecodingError::Kind::dataCorrupted, "groupSeparator", "Invalid character: '  '"},
        FailureCase{"IncrementAsText", floatingJSON(R"(,"roundingRule":"up","roundingIncrement":"0.5")"),
                    DecodingError::Kind::typeMismatch, "roundingIncrement", ""},
        FailureCase{"PrecisionOfTwoKinds",
                    floatingJSON(R"(,"roundingRule":"up","precision":{"option":{"significantDigits":{"min":1},)"
                                 R"("integerAndFractionalLength":{}}})"),
                    DecodingError::Kind::typeMismatch, "precision, option",
                    "Invalid number of keys found, expected one."},
        FailureCase{
            "PrecisionOfNoKnownKind", floatingJSON(R"(,"roundingRule":"up","precision":{"option":{"digits":{}}})"),
            DecodingError::Kind::typeMismatch, "precision, option", "Invalid number of keys found, expected one."},
        FailureCase{"SignificantDigitsWithoutMinimum",
                    floatingJSON(R"(,"roundingRule":"up","precision":{"option":{"significantDigits":{"max":3}}})"),
                    DecodingError::Kind::keyNotFound, "precision, option, significantDigits", ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// --- Error submission

TEST(ErrorSubmissionCodingTest, IsCodedAsItsRawText) {
  // The raw text is not the enumerator's name: oncePerDay is written as "once-per-day".
  const std::vector<std::pair<ErrorSubmission, std::string>> cases = {
      {ErrorSubmission::never, R"("never")"},
      {ErrorSubmission::always, R"("always")"},
      {ErrorSubmission::oncePerDay, R"("once-per-day")"},
  };
  for (const auto& [submission, json] : cases) {
    EXPECT_EQ(JSONEncoder().encode(submission), json);
    EXPECT_EQ(JSONDecoder().decode<ErrorSubmission>(json), submission);
  }
  // An empty optional inside an array is written as null and keeps its place.
  EXPECT_EQ(JSONEncoder().encode(std::vector<std::optional<ErrorSubmission>>{ErrorSubmission::always, std::nullopt}),
            R"(["always",null])");
}

TEST(ErrorSubmissionCodingTest, AnyOtherTextFailsAsCorruptData) {
  // Each text becomes a std::string so that it can be joined with literals below. "oncePerDay" is
  // the enumerator's name and "Once-Per-Day" differs only in case; neither is accepted.
  for (const std::string text : {"Once-Per-Day", "oncePerDay", ""}) {
    auto error = decodingFailure<ErrorSubmission>("\"" + text + "\"");
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.contextDescription(), "Cannot initialize ErrorSubmission from invalid String value " + text);
  }
  // A number fails earlier, by its type, before its value is looked at as raw text.
  EXPECT_EQ(decodingFailure<ErrorSubmission>("1").kind(), DecodingError::Kind::typeMismatch);
}

}  // namespace
