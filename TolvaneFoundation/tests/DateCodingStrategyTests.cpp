/*
 * Checks the JSON coding of dates kept as ISO 8601 text, through one wrapper that requires a date
 * and one that accepts its absence. The tests send JSON text or wrapped dates through the decoder
 * and encoder and compare the outcome with instants given as plain seconds since 1970, so the
 * expected side does not rest on the parser. Failures are compared by kind and by exact message,
 * which makes the wording part of the checked behaviour.
 */
#include <gtest/gtest.h>

#include <boost/describe.hpp>

#include <string>
#include <unordered_set>

#include "TolvaneFoundation/DateCodingStrategy.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"

using namespace tolvane;
using DateCodingStrategy::ISO8601String;
using DateCodingStrategy::ISO8601StringOptional;

namespace {

struct Reminder {
  ISO8601String due;
  ISO8601StringOptional done;
  bool operator==(const Reminder&) const = default;
};
// The JSON keys in the expected texts match these member names and their order, so renaming or
// reordering a member here changes what the tests must expect.
BOOST_DESCRIBE_STRUCT(Reminder, (), (due, done))

const Foundation::Date kMarchFifth = Foundation::Date::fromTimeIntervalSince1970(1709647629);  // 2024-03-05T14:07:09Z

TEST(ISO8601StringTest, RoundTripsARecord) {
  auto reminder = JSONDecoder().decode<Reminder>(R"({"due":"2024-03-05T14:07:09Z","done":null})");
  EXPECT_EQ(reminder.due.wrappedValue, kMarchFifth);
  EXPECT_EQ(reminder.done.wrappedValue, std::nullopt);
  EXPECT_EQ(JSONEncoder().encode(reminder), R"({"due":"2024-03-05T14:07:09Z","done":null})");
  // The extra 0.75 s shows that a fraction is cut off and not rounded: 14:07:09.75 is still
  // written with second 09, not 10.
  Reminder finished{{kMarchFifth}, {kMarchFifth.addingTimeInterval(0.75)}};
  EXPECT_EQ(JSONEncoder().encode(finished), R"({"due":"2024-03-05T14:07:09Z","done":"2024-03-05T14:07:09Z"})");
}

TEST(ISO8601StringTest, ReadsOffsetsAndRefusesImpossibleDates) {
  // 16:07:09 at two hours ahead of UTC is 14:07:09 UTC, the same instant as the constant.
  EXPECT_EQ(DateCodingStrategy::parseISO8601("2024-03-05T16:07:09+02:00"), kMarchFifth);
  EXPECT_EQ(DateCodingStrategy::parseISO8601("2024-02-29T00:00:00Z"),
            Foundation::Date::fromTimeIntervalSince1970(1709164800));
  // Each text breaks one rule: no 29 February in 2023, no 31 April, no hour 24, a space for the T,
  // no zone, a one-digit zone hour, a fraction, and no date at all. An impossible day must give
  // nothing; it must not roll over into the next month.
  for (std::string_view text :
       {"2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-03-05T24:00:00Z", "2024-03-05 14:07:09Z",
        "2024-03-05T14:07:09", "2024-03-05T14:07:09+2:00", "2024-03-05T14:07:09.5Z", "yesterday"}) {
    EXPECT_EQ(DateCodingStrategy::parseISO8601(text), std::nullopt) << text;
  }
}

struct FailureCase {
  std::string json;
  DecodingError::Kind kind;
  std::string description;
};

class ISO8601DecodingFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A bad text or null counts as corrupted data, while a JSON number is a type mismatch, so callers
// can tell the two apart.
TEST_P(ISO8601DecodingFailureTest, RequiredWrapper) {
  auto error = tolvane::testing::decodingFailure<ISO8601String>(GetParam().json);
  EXPECT_EQ(error.kind(), GetParam().kind);
  EXPECT_EQ(error.contextDescription(), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ISO8601DecodingFailureTest,
    ::testing::Values(
        FailureCase{"null", DecodingError::Kind::dataCorrupted, "Encountered nil on expected Date value."},
        FailureCase{"\"\"", DecodingError::Kind::dataCorrupted, "Encountered empty string on expected Date value."},
        FailureCase{"\"yesterday\"", DecodingError::Kind::dataCorrupted, "Invalid ISO8601 date value: yesterday"},
        FailureCase{"12", DecodingError::Kind::typeMismatch, "Expected to decode String but found number instead."}));

// Null and the empty string mean "no date" here, although the required wrapper reports both as
// errors. Other text that does not parse still fails, so a malformed date is not mistaken for a
// missing one.
TEST(ISO8601StringOptionalTest, NullAndEmptyAreNoDate) {
  EXPECT_EQ(JSONDecoder().decode<ISO8601StringOptional>("null").wrappedValue, std::nullopt);
  EXPECT_EQ(JSONDecoder().decode<ISO8601StringOptional>("\"\"").wrappedValue, std::nullopt);
  EXPECT_EQ(JSONEncoder().encode(ISO8601StringOptional{}), "null");
  auto unparsable = tolvane::testing::decodingFailure<ISO8601StringOptional>("\"yesterday\"");
  EXPECT_EQ(unparsable.contextDescription(), "Invalid ISO8601 date value: yesterday");
  EXPECT_EQ(tolvane::testing::decodingFailure<ISO8601StringOptional>("12").kind(), DecodingError::Kind::typeMismatch);
}

TEST(ISO8601StringTest, ADateWithoutTextFailsToEncode) {
  // None of these has an ISO 8601 text: NaN is no instant, 1e300 is far beyond a calendar year,
  // and -1e12 seconds lies some 31,700 years before the reference date.
  for (double seconds : {std::nan(""), 1e300, -1e12}) {
    try {
      JSONEncoder().encode(ISO8601String{Foundation::Date::fromTimeIntervalSinceReferenceDate(seconds)});
      ADD_FAILURE() << seconds << " was written";
    } catch (const EncodingError& error) {
      EXPECT_EQ(error.contextDescription(), "Invalid ISO8601 date value");
    }
    // The optional wrapper writes null instead.
    EXPECT_EQ(
        JSONEncoder().encode(ISO8601StringOptional{Foundation::Date::fromTimeIntervalSinceReferenceDate(seconds)}),
        "null");
  }
}

TEST(ISO8601StringOptionalTest, EqualityAndHashing) {
  ISO8601StringOptional none, other;
  ISO8601StringOptional some{kMarchFifth};
  EXPECT_EQ(none, other);
  EXPECT_EQ(std::hash<ISO8601StringOptional>{}(none), std::hash<ISO8601StringOptional>{}(other));
  EXPECT_NE(none, some);
  EXPECT_EQ(some, ISO8601StringOptional{kMarchFifth});
  // Four elements go in, but the two empty wrappers are equal and so are the two holding the same
  // date, which leaves two. This needs equality and hash to agree.
  std::unordered_set<ISO8601StringOptional> set{none, other, some, ISO8601StringOptional{kMarchFifth}};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(std::hash<ISO8601String>{}(ISO8601String{kMarchFifth}), std::hash<Foundation::Date>{}(kMarchFifth));
}

}  // namespace
