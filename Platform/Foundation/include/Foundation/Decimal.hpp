#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// The rounding modes of decimal rounding: plain rounds half away from zero,
// bankers half to even; down and up round towards negative and positive
// infinity.
enum class NSRoundingMode { plain, down, up, bankers };

// The platform's decimal number: a sign, at most 38 significant decimal
// digits and a power of ten in -128…127, or "not a number". Kept exact: a
// value that needs more digits or a larger power is never silently changed.
// A plain value.
class Decimal {
 public:
  static constexpr std::size_t kMaximumDigits = 38;
  static constexpr int kMinimumExponent = -128;
  static constexpr int kMaximumExponent = 127;

  // Zero.
  Decimal() = default;
  static Decimal notANumber();
  static Decimal fromInteger(std::int64_t value);

  // Reads "-12.345", "+1e5", ".5"; nothing for other texts and for values
  // that need more than 38 significant digits or a power outside -128…127.
  static std::optional<Decimal> fromString(std::string_view text);

  // Makes a value from its parts (digits is a text of decimal digits);
  // nothing when it cannot be represented.
  static std::optional<Decimal> make(bool negative, std::string_view digits, int exponent);

  bool isNaN() const { return nan_; }
  bool isZero() const { return !nan_ && digits_.empty(); }
  bool isNegative() const { return negative_; }
  // The significant digits without leading or trailing zeros ("" for 0).
  const std::string& digits() const { return digits_; }
  int exponent() const { return exponent_; }

  // Plain decimal text: "2.35", "-0.005", "1200", "0", "NaN".
  std::string description() const;

  // The nearest double (the platform's decimal-number object's double value).
  double doubleValue() const;

  // Compares values: 2.50 and 2.5 are equal; NaN equals NaN.
  bool operator==(const Decimal&) const = default;

 private:
  bool negative_ = false;
  bool nan_ = false;
  std::string digits_;
  int exponent_ = 0;
};

// Rounds `number` to `scale` fraction digits (a negative scale rounds to
// tens, hundreds, …) in `mode`. A value with no more fraction digits is
// returned unchanged; a result that cannot be represented is NaN.
Decimal NSDecimalRound(const Decimal& number, int scale, NSRoundingMode mode);

// The exact product of `left` and `right`; NaN when either is NaN or the
// product needs more than 38 digits or a power outside -128…127 (never a
// silently rounded value).
Decimal NSDecimalMultiply(const Decimal& left, const Decimal& right);

}  // namespace Foundation
