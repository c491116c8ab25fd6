/*
 * Checks how a property-list value is read as a boolean. A table covers accepted booleans, texts
 * and numbers, and separate tests cover refusals, where the error's kind, wording and coding path
 * matter. Unsupported text counts as corrupt data, while an object of another type is a type
 * mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CoreFoundation/CFTypeID.hpp"
#include "TolvaneFoundation/PropertyList+Boolean.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

using namespace tolvane;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

namespace {

struct AcceptedCase {
  PropertyList object;
  bool value;
};

class PropertyListBooleanTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(PropertyListBooleanTest, ReadsAcceptedValues) {
  EXPECT_EQ(decodePropertyListBoolean(GetParam().object, {}), GetParam().value);
}

// Case does not matter in text, and "Falsehood" reads as false. Fractions behave as if cut towards
// zero: 0.5 becomes 0 and is false, -1.5 becomes -1 and is true. The value 1 << 63 has only zeros
// in its low 32 bits, so narrowing it would wrongly give false.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertyListBooleanTest,
    ::testing::Values(AcceptedCase{true, true}, AcceptedCase{false, false}, AcceptedCase{"1", true},
                      AcceptedCase{"YES", true}, AcceptedCase{"False", false}, AcceptedCase{"Falsehood", false},
                      AcceptedCase{"TRUE", true}, AcceptedCase{"no", false}, AcceptedCase{"0", false},
                      AcceptedCase{Number::int64(2), true}, AcceptedCase{Number::int8(0), false},
                      AcceptedCase{Number::uint64(1ull << 63), true}, AcceptedCase{Number::float64(0.5), false},
                      AcceptedCase{Number::float64(-1.5), true}, AcceptedCase{Number::float64(std::nan("")), false}));

const std::vector<CodingKey> kPath = {CodingKey("settings"), CodingKey("enabled")};

TEST(PropertyListBooleanRefusalTest, OtherTextIsCorruptDataQuotingTheWholeText) {
  for (std::string text : {"2", "", " yes", "truely", "truest", "maybe", "fals\u00e9"}) {
    try {
      decodePropertyListBoolean(text, kPath);
      // Records the failure without leaving the test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_EQ(
          error.contextDescription(),
          "A CFString was received but its value is a non supported boolean literal. Value received: '" + text + "'");
      // The path given by the caller must come back unchanged in the error.
      EXPECT_EQ(error.codingPath(), kPath);
    }
  }
}

TEST(PropertyListBooleanRefusalTest, OtherObjectsAreTypeMismatches) {
  try {
    decodePropertyListBoolean(Foundation::Date::fromTimeIntervalSinceReferenceDate(0), kPath);
    FAIL() << "a date was accepted";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(error.type()->name, "Date");
    // The type number is asked for at run time, so the expected text does not depend on a fixed
    // value.
    EXPECT_EQ(error.contextDescription(), "A CFBoolean, CFNumber, or CFString was expected. CFTypeID received: " +
                                              std::to_string(CoreFoundation::CFDateGetTypeID()));
    EXPECT_EQ(error.codingPath(), kPath);
  }
  EXPECT_THROW(decodePropertyListBoolean(PropertyList(), kPath), DecodingError);
  EXPECT_THROW(decodePropertyListBoolean(PropertyList(PropertyList::Array{true}), kPath), DecodingError);
}

}  // namespace
