/*
 * Checks decimal numbers held as a sign, significant digits and a power of ten: reading them from
 * text, rounding them and multiplying them. Text that can't be kept exactly gives no value, while
 * a product that can't be kept exactly becomes not-a-number. Expected results are given as text,
 * so no binary floating point can blur a comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/Decimal.hpp"

using namespace Foundation;

namespace {

TEST(DecimalTest, ReadsDecimalTextExactly) {
  struct Case {
    const char* text;
    std::string description;
    const char* digits;
    int exponent;
  };
  // Trailing zeros move out of the digits into the exponent: 2.50 becomes 25 with exponent -1, and
  // 1200 becomes 12 with exponent 2. Zero has no digits and exponent 0, however it was written.
  const Case cases[] = {
      {"2.345", "2.345", "2345", -3},
      {"2.50", "2.5", "25", -1},
      {"1200", "1200", "12", 2},
      {"-0.005", "-0.005", "5", -3},
      {".5", "0.5", "5", -1},
      {"5.", "5", "5", 0},
      {"+1e5", "100000", "1", 5},
      {"1.5E-3", "0.0015", "15", -4},
      {"-0", "0", "", 0},
      {"000.000", "0", "", 0},
      {"1e127", "1" + std::string(127, '0'), "1", 127},
  };
  for (const auto& c : cases) {
    auto value = Decimal::fromString(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->description(), c.description) << c.text;
    EXPECT_EQ(value->digits(), c.digits) << c.text;
    EXPECT_EQ(value->exponent(), c.exponent) << c.text;
  }
  // Zero drops its minus sign, so there is a single form of zero to compare and print.
  EXPECT_FALSE(Decimal::fromString("-0")->isNegative());
  EXPECT_TRUE(Decimal::fromString("-1")->isNegative());
  // Equal values compare equal however they were written.
  EXPECT_EQ(*Decimal::fromString("2.50"), *Decimal::fromString("25e-1"));
}

TEST(DecimalTest, RefusesTextThatIsNoDecimalOrWouldNotBeKeptExactly) {
  // The size limit applies to the normalised value: 100e126 is 1 with exponent 128, refused just
  // like 1e128. The last text has 39 significant digits, one too many.
  for (const char* text : {"", "-", ".", "abc", "1.2.3", "1e", "1e+", "1 ", " 1", "0x10", "1e-129", "1e128", "100e126",
                           "1.23456789012345678901234567890123456789"}) {
    EXPECT_EQ(Decimal::fromString(text), std::nullopt) << text;
  }
  // Thirty-eight significant digits fit; trailing zeros cost none.
  EXPECT_TRUE(Decimal::fromString("1.2345678901234567890123456789012345678"));
  // This is 101 digits long as text but needs one significant digit and exponent 100.
  EXPECT_TRUE(Decimal::fromString("1" + std::string(100, '0')));
}

TEST(DecimalTest, RoundingModesAtTheirPlatformMeaning) {
  struct Case {
    const char* value;
    int scale;
    NSRoundingMode mode;
    const char* expected;
  };
  // Down goes toward negative infinity and up toward positive infinity, so -1.5 gives -2 and -1.
  // Plain takes a half away from zero. Bankers takes an exact half to the even digit, so 0.125
  // gives 0.12 and 0.135 gives 0.14, while 0.51 is past the half and gives 1.
  const Case cases[] = {
      {"-1.5", 0, NSRoundingMode::down, "-2"},       {"-1.5", 0, NSRoundingMode::up, "-1"},
      {"1.5", 0, NSRoundingMode::down, "1"},         {"1.5", 0, NSRoundingMode::up, "2"},
      {"-1.5", 0, NSRoundingMode::plain, "-2"},      {"-1.5", 0, NSRoundingMode::bankers, "-2"},
      {"0.125", 2, NSRoundingMode::bankers, "0.12"}, {"0.135", 2, NSRoundingMode::bankers, "0.14"},
      {"0.5", 0, NSRoundingMode::bankers, "0"},      {"0.51", 0, NSRoundingMode::bankers, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSDecimalRound(*Decimal::fromString(c.value), c.scale, c.mode).description(), c.expected) << c.value;
  }
  EXPECT_TRUE(NSDecimalRound(Decimal::notANumber(), 0, NSRoundingMode::plain).isNaN());
  // The magnitude of this value is one more than the largest int64_t, so negating it as a signed
  // number would overflow.
  EXPECT_EQ(Decimal::fromInteger(INT64_MIN).description(), "-9223372036854775808");
}

}  // namespace

namespace Foundation {
namespace {

TEST(DecimalMultiplyTest, ProductsAreExactOrNotANumber) {
  struct Case {
    const char* left;
    const char* right;
    const char* product;
  };
  // A product must equal the same number read from text, so 12.5 × 2, or 125 × 2 with exponent -1,
  // has to match plain 25. The power 127 is still within range.
  const Case cases[] = {
      {"12.5", "2", "25"},  {"32", "2", "64"},          {"0.1", "0.1", "0.01"},
      {"-1.5", "2", "-3"},  {"-1.5", "-2", "3"},        {"0", "12.5", "0"},
      {"99", "99", "9801"}, {"1e100", "1e27", "1e127"}, {"123456789", "1000", "123456789000"},
  };
  for (const auto& c : cases) {
    auto product = NSDecimalMultiply(*Decimal::fromString(c.left), *Decimal::fromString(c.right));
    EXPECT_EQ(product, *Decimal::fromString(c.product)) << c.left << " × " << c.right;
  }
  // 38 digits are kept; 39 significant digits, or a power past 127, are not.
  auto big = *Decimal::fromString("12345678901234567890123456789012345678");
  EXPECT_EQ(NSDecimalMultiply(big, *Decimal::fromString("3")),
            *Decimal::fromString("37037036703703703670370370367037037034"));
  // Squaring this 38-digit number gives 75 digits ending in 4, so no trailing zeros can be dropped
  // to make it fit.
  EXPECT_TRUE(NSDecimalMultiply(big, big).isNaN());
  EXPECT_TRUE(NSDecimalMultiply(*Decimal::fromString("1e100"), *Decimal::fromString("1e28")).isNaN());
  EXPECT_TRUE(NSDecimalMultiply(Decimal::notANumber(), *Decimal::fromString("2")).isNaN());
}

}  // namespace
}  // namespace Foundation
