/*
 * Checks the text that integer, floating-point and time formatting produce. Tables pair an input
 * with its expected string, and a parameterised test builds a style from the row and formats the
 * row's value; single tests cover comparison, hashing and extreme dates. Time text depends on the
 * zone of the process, so the time tests fix the zone before they format. The last test shares the
 * formatters between threads and sets the zone before any thread starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "PipelineSupport.hpp"
#include "TolvaneLog/FloatingFormatStyle.hpp"
#include "TolvaneLog/Formatters.hpp"
#include "TolvaneLog/IntegerFormatStyle.hpp"

namespace {

using namespace tolvane::Log;

// One table row. The radix may lie outside 2 to 36 on purpose: 1 must behave as 2, so 5 gives
// "101", and 40 must behave as 36, so 35 gives "Z".
struct IntegerCase {
  std::int64_t value;
  std::uint8_t radix;
  std::uint8_t groupSize;
  std::string separator;
  std::string expected;
};

class IntegerFormatTest : public ::testing::TestWithParam<IntegerCase> {};

// Groups are counted from the last digit, so the first group may be short. The sign is no digit:
// -123456 gives "-123 456", with no separator after the minus. A group size of 0 turns grouping
// off.
TEST_P(IntegerFormatTest, WritesDigitsGroupedFromTheRight) {
  const auto& c = GetParam();
  EXPECT_EQ(IntegerFormatStyle<std::int64_t>(c.radix, {c.groupSize, c.separator}).format(c.value), c.expected);
}

// 1234567 is 12D687 in base 16, hence "12:D6:87" in pairs. The thin space row shows that a
// separator may take several bytes. The smallest 64-bit value has a magnitude that does not fit
// its own type, so plain negation cannot produce its digits.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerFormatTest,
    ::testing::Values(IntegerCase{1234567, 10, 3, " ", "1 234 567"}, IntegerCase{-1234, 10, 3, " ", "-1 234"},
                      IntegerCase{100, 10, 3, " ", "100"}, IntegerCase{123456, 10, 3, " ", "123 456"},
                      IntegerCase{-123456, 10, 3, " ", "-123 456"}, IntegerCase{1234567, 16, 2, ":", "12:D6:87"},
                      IntegerCase{-1234, 10, 0, " ", "-1234"}, IntegerCase{0, 10, 3, " ", "0"},
                      IntegerCase{0, 2, 4, "_", "0"}, IntegerCase{5, 1, 0, "", "101"}, IntegerCase{35, 40, 0, "", "Z"},
                      IntegerCase{255, 2, 4, "\u2009", "1111\u20091111"},
                      IntegerCase{std::numeric_limits<std::int64_t>::min(), 10, 3, " ", "-9 223 372 036 854 775 808"}));

TEST(IntegerFormatStyleTest, UnsignedValuesNeverCarryASign) {
  IntegerFormatStyle<std::uint64_t> style(10, {3, " "});
  EXPECT_EQ(style.format(std::numeric_limits<std::uint64_t>::max()), "18 446 744 073 709 551 615");
  // Zero must still give one digit, also for an 8-bit type and the largest radix.
  EXPECT_EQ(IntegerFormatStyle<std::uint8_t>(36, {3, " "}).format(0), "0");
  EXPECT_EQ(IntegerFormatStyle<std::int8_t>(10, {3, " "}).format(-128), "-128");
}

TEST(IntegerFormatStyleTest, InitialiserClampsTheRadixAndFieldsCompare) {
  EXPECT_EQ(IntegerFormatStyle<int>(1, {3, " "}).radix(), 2);
  EXPECT_EQ(IntegerFormatStyle<int>(40, {3, " "}).radix(), 36);
  // The fields come in the order separator, group size, radix, and are kept as given: the radix
  // reads back as 40, unlike the constructor's 36. Formatting must cope with that stored value all
  // the same.
  auto decoded = IntegerFormatStyle<int>::withFields(" ", 3, 40);
  EXPECT_EQ(decoded.radix(), 40);
  EXPECT_EQ(decoded.format(35), "Z");
  IntegerFormatStyle<int> a(10, {3, " "});
  EXPECT_EQ(a, (IntegerFormatStyle<int>(10, {3, " "})));
  EXPECT_NE(a, (IntegerFormatStyle<int>(10, {3, ","})));
  // Equal styles must hash alike, or a hash container would miss an equal key.
  EXPECT_EQ(std::hash<IntegerFormatStyle<int>>{}(a),
            std::hash<IntegerFormatStyle<int>>{}(IntegerFormatStyle<int>(10, {3, " "})));
}

// The later members have defaults, so a row names a separator, precision or rounding only where it
// matters.
struct FloatingCase {
  double value;
  std::string expected;
  std::string decimal = ".";
  std::optional<NumberPrecision> precision = std::nullopt;
  std::optional<FloatingFormat::Rounding> rounding = std::nullopt;
};

class FloatingFormatTest : public ::testing::TestWithParam<FloatingCase> {};

TEST_P(FloatingFormatTest, RegroupsThePlatformRendering) {
  const auto& c = GetParam();
  // The style takes rounding before precision, the reverse of the order in the row.
  FloatingFormatStyle<double> style({3, " "}, c.decimal, c.rounding, c.precision);
  EXPECT_EQ(style.format(c.value), c.expected) << c.value;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Without a precision at most six fraction digits remain, grouped from the decimal separator:
// 0.1234567 gives "0.123 457". A result that rounds to zero loses its minus, so -0.0000001 gives
// "0" while -0.0001 keeps it. Two precision rows expect a separator with no digit after it, as in
// "12,". An increment rounds to its multiples: 7.3 is 14.6 steps of 0.5, which becomes 15 steps,
// or 7.5.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatingFormatTest,
    ::testing::Values(
        FloatingCase{1234567.891, "1 234 567.891"}, FloatingCase{0.1234567, "0.123 457"}, FloatingCase{12.0, "12"},
        FloatingCase{-1234.5, "-1 234.5"}, FloatingCase{-0.0, "0"}, FloatingCase{-0.0000001, "0"},
        FloatingCase{-0.0001, "-0.000 1"}, FloatingCase{-0.5, "-0.5"}, FloatingCase{1234567.0, "1 234 567"},
        FloatingCase{1e20, "100 000 000 000 000 000 000"}, FloatingCase{kNaN, "NaN", ","},
        FloatingCase{kInfinity, "\u221E"}, FloatingCase{-kInfinity, "-\u221E"},
        FloatingCase{1234.25, "1 234<dot>25", "<dot>"},
        FloatingCase{12.0, "12.00", ".", NumberPrecision::fractionLength(2)},
        FloatingCase{-0.001, "0.00", ".", NumberPrecision::fractionLength(2)},
        // The platform rounds the shortest decimal form, ties to even.
        FloatingCase{2.675, "2.68", ".", NumberPrecision::fractionLength(2)},
        FloatingCase{2.665, "2.66", ".", NumberPrecision::fractionLength(2)},
        FloatingCase{12.3, "12,", ",", NumberPrecision::fractionLength(0)},
        FloatingCase{1234.5678, "1 200.", ".", NumberPrecision::significantDigits(1, 2)},
        FloatingCase{2.5, "3", ".", std::nullopt, FloatingFormat::Rounding{RoundingRule::up, 1.0}},
        FloatingCase{-2.5, "-2", ".", std::nullopt, FloatingFormat::Rounding{RoundingRule::towardZero, 1.0}},
        FloatingCase{7.3, "7.5", ".", std::nullopt, FloatingFormat::Rounding{RoundingRule::toNearestOrEven, 0.5}}));

TEST(FloatingFormatStyleTest, EqualityComparesEveryField) {
  FloatingFormatStyle<double> plain({3, " "}, ".");
  // The rule equals the one a plain style reports, so the increment alone makes the two styles
  // differ.
  FloatingFormatStyle<double> withIncrement({3, " "}, ".", FloatingFormat::Rounding{RoundingRule::toNearestOrEven, 1});
  EXPECT_NE(plain, withIncrement);
  EXPECT_EQ(plain, (FloatingFormatStyle<double>({3, " "}, ".")));
  EXPECT_EQ(plain.roundingRule(), RoundingRule::toNearestOrEven);
  EXPECT_FALSE(plain.roundingIncrement());
  EXPECT_NE(std::hash<FloatingFormatStyle<double>>{}(plain), std::hash<FloatingFormatStyle<double>>{}(withIncrement));
  // As a double, 0.1f is slightly more than 0.1; that excess must not show in the text.
  EXPECT_EQ(FloatingFormatStyle<float>({3, " "}, ".").format(0.1f), "0.1");
}

TEST(DoubleFormatterTest, WritesUpToThreeFractionDigitsWithoutGrouping) {
  EXPECT_EQ(doubleFormatter().format(1.0), "1");
  EXPECT_EQ(doubleFormatter().format(0.5), "0.5");
  EXPECT_EQ(doubleFormatter().format(1234.5678), "1234.568");
  EXPECT_EQ(doubleFormatter().format(1440), "1440");
  EXPECT_EQ(doubleFormatter().format(0.0015), "0.002");
}

using tolvane::test::TimeZoneScope;

TEST(TimeFormatterTest, WritesTheTimeOfDayInTheCurrentZone) {
  // 2024-03-01 09:05:03.007 UTC.
  auto date = Foundation::Date::fromTimeIntervalSince1970(1709283903.007);
  {
    TimeZoneScope zone("UTC");
    EXPECT_EQ(timeFormatter().string(date), "09:05:03.007");
    // Milliseconds are cut off, not rounded: .9999 stays .999, where rounding would carry into
    // 09:05:04.000.
    EXPECT_EQ(timeFormatter().string(Foundation::Date::fromTimeIntervalSince1970(1709283903.9999)), "09:05:03.999");
  }
  {
    // Tokyo is nine hours ahead of UTC, so the same instant reads 18:05.
    TimeZoneScope zone("Asia/Tokyo");
    EXPECT_EQ(timeFormatter().string(date), "18:05:03.007");
  }
}

TEST(TimeFormatterTest, EveryDateGetsATimeOfDayOrTheMarker) {
  TimeZoneScope zone("UTC");
  struct Case {
    double secondsSince1970;
    const char* text;
  };
  // Half a second before 1970 falls on the previous day, and a whole number of days before it is
  // midnight. NaN and the infinities give the marker, and so does the finite 1e303.
  for (const auto& c :
       {Case{-0.5, "23:59:59.500"}, Case{-86400.0 * 365 * 3000, "00:00:00.000"}, Case{NAN, "--:--:--.---"},
        Case{HUGE_VAL, "--:--:--.---"}, Case{-HUGE_VAL, "--:--:--.---"}, Case{1e303, "--:--:--.---"}}) {
    EXPECT_EQ(timeFormatter().string(Foundation::Date::fromTimeIntervalSince1970(c.secondsSince1970)), c.text)
        << c.secondsSince1970;
  }
  // Far from 1970 a time of day still has its form.
  const std::regex form(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3})");
  // Just the form is checked, because doubles this large are too coarse for an exact time: near
  // 4e18 neighbouring values lie 512 seconds apart.
  for (double seconds : {1e300, -1e300, 4e18, -4e18}) {
    auto text = timeFormatter().string(Foundation::Date::fromTimeIntervalSince1970(seconds));
    EXPECT_TRUE(std::regex_match(text, form)) << seconds << ": " << text;
  }
}

}  // namespace

namespace {

TEST(SharedFormattersTest, FormatFromManyThreadsAtOnce) {
  setenv("TZ", "UTC", 1);
  tzset();
  auto date = Foundation::Date::fromTimeIntervalSince1970(1709283903.007);
  std::vector<std::thread> threads;
  // The size is fixed before the threads start, so no slot moves, and a thread writes to its own
  // slot alone; that is why no lock is needed.
  std::vector<std::string> results(6);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        results[i] = timeFormatter().string(date) + " " + doubleFormatter().format(1234.5678) + " " +
                     FloatingFormatStyle<double>({3, " "}, ".").format(1234.5);
      }
    });
  }
  // All threads must have ended before the results are read.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "09:05:03.007 1234.568 1 234.5");
  unsetenv("TZ");
  tzset();
}

}  // namespace
