/*
 * Checks decimal rounding under each rule and the conversion of decimals to doubles. Values enter
 * as text and rounded results are mostly compared as text, so no binary floating-point error can
 * slip into either side. The last test goes through the log buffer to show that a rule value
 * outside the enumeration leaves a warning and an unchanged number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Foundation/Decimal.hpp"
#include "TolvaneFoundation/Decimal+Rounding.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

using namespace Foundation;
using tolvane::Log::RoundingRule;

namespace {

// The result of the parse is dereferenced unchecked, so the text must be a valid decimal.
Decimal decimal(const char* text) { return *Decimal::fromString(text); }

TEST(DecimalRoundingTest, EveryRuleOnPositivesNegativesAndTies) {
  struct Case {
    const char* value;
    RoundingRule rule;
    std::int64_t precision;
    const char* expected;
  };
  // The negative rows tell the directed rules apart: up goes toward positive infinity, so -2.345
  // becomes -2.34, while awayFromZero gives -2.35. With precision -2 the unit is a hundred: 1250
  // is 12.5 units and goes to the even 12, 1350 is 13.5 and goes to 14. The last precision needs
  // 64 bits: cut to 32 it would turn into -727379968 and round the 7 away.
  const Case cases[] = {
      {"2.345", RoundingRule::toNearestOrEven, 2, "2.34"},
      {"2.345", RoundingRule::toNearestOrAwayFromZero, 2, "2.35"},
      {"2.345", RoundingRule::up, 2, "2.35"},
      {"2.345", RoundingRule::down, 2, "2.34"},
      {"2.345", RoundingRule::towardZero, 2, "2.34"},
      {"2.345", RoundingRule::awayFromZero, 2, "2.35"},
      {"-2.345", RoundingRule::toNearestOrEven, 2, "-2.34"},
      {"-2.345", RoundingRule::toNearestOrAwayFromZero, 2, "-2.35"},
      {"-2.345", RoundingRule::up, 2, "-2.34"},
      {"-2.345", RoundingRule::down, 2, "-2.35"},
      {"-2.345", RoundingRule::towardZero, 2, "-2.34"},
      {"-2.345", RoundingRule::awayFromZero, 2, "-2.35"},
      // Ties: to even, or away from zero.
      {"2.5", RoundingRule::toNearestOrEven, 0, "2"},
      {"3.5", RoundingRule::toNearestOrEven, 0, "4"},
      {"-2.5", RoundingRule::toNearestOrEven, 0, "-2"},
      {"2.5", RoundingRule::toNearestOrAwayFromZero, 0, "3"},
      {"-2.5", RoundingRule::toNearestOrAwayFromZero, 0, "-3"},
      // Just past a tie is no tie.
      {"2.500001", RoundingRule::toNearestOrEven, 0, "3"},
      {"2.499999", RoundingRule::toNearestOrAwayFromZero, 0, "2"},
      // Negative precisions round to tens, hundreds, ….
      {"1234", RoundingRule::down, -2, "1200"},
      {"1250", RoundingRule::toNearestOrEven, -2, "1200"},
      {"1350", RoundingRule::toNearestOrEven, -2, "1400"},
      {"1234", RoundingRule::toNearestOrAwayFromZero, -5, "0"},
      // Carries, values below the kept digits, and values already short enough.
      {"99.5", RoundingRule::toNearestOrAwayFromZero, 0, "100"},
      {"0.004", RoundingRule::up, 2, "0.01"},
      {"0.004", RoundingRule::down, 2, "0"},
      {"-0.004", RoundingRule::down, 2, "-0.01"},
      {"-0.004", RoundingRule::towardZero, 2, "0"},
      {"1.5", RoundingRule::down, 3, "1.5"},
      {"0", RoundingRule::awayFromZero, 0, "0"},
      {"7", RoundingRule::awayFromZero, 1000000000000, "7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rounded(decimal(c.value), c.rule, c.precision).description(), c.expected)
        << c.value << " " << tolvane::Log::rawValue(c.rule) << " " << c.precision;
  }
}

TEST(DecimalRoundingTest, AResultBeyondTheRangeIsNotANumber) {
  // Rounding 5 up to a multiple of 10^200 needs a number a decimal cannot hold, so the result is
  // not-a-number. Rounding down gives zero, which fits, so the same precision works there.
  EXPECT_TRUE(rounded(decimal("5"), RoundingRule::up, -200).isNaN());
  EXPECT_EQ(rounded(decimal("5"), RoundingRule::down, -200).description(), "0");
}

TEST(DecimalRoundingTest, DoubleValuesAreTheNearestDoubles) {
  // The comparisons are exact on purpose. 10^128 has no exact double, so simply dividing by a
  // power of ten could land on a neighbour of the right value.
  EXPECT_EQ(doubleValue(decimal("2.345")), 2.345);
  EXPECT_EQ(doubleValue(decimal("-0.1")), -0.1);
  EXPECT_EQ(doubleValue(decimal("1e-128")), 1e-128);
  EXPECT_EQ(doubleValue(decimal("12345678901234567890123456789012345678")), 1.2345678901234568e37);
  EXPECT_EQ(doubleValue(Decimal()), 0);
  EXPECT_TRUE(std::isnan(doubleValue(Decimal::notANumber())));
}

TEST(DecimalRoundingTest, AnUnknownRuleLogsAndLeavesTheValue) {
  tolvane::testing::LoggingScope logging;
  tolvane::Log::setBufferLogs(tolvane::Log::BufferSettings{5});
  auto value = decimal("2.345");
  EXPECT_EQ(rounded(value, static_cast<RoundingRule>(99), 2), value);
  auto entries = tolvane::Log::gatherBufferedLogs();
  // This must stop the test on failure, because the lines after it index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "[kit-foundation] Unsupported decimal rounding mode");
  EXPECT_EQ(entries[0].level, tolvane::Log::Level::warning);
}

}  // namespace
