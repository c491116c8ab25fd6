/*
 * Does exact decimal arithmetic on a sign, a text of digits and a power of ten. Integers, parsed
 * text, products and rounded values are all built by Decimal::make, which trims zeros at both
 * ends, so a value has one form and zero has no digits. The other functions rely on that form.
 * Parsing reports failure with an empty optional, while rounding and multiplying return
 * not-a-number when a result does not fit.
 */
#include "Foundation/Decimal.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Foundation {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Adds one to a text of decimal digits ("199" gives "200", "99" gives "100").
std::string incremented(std::string digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return digits;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
  return digits;
}

}  // namespace

Decimal Decimal::notANumber() {
  Decimal value;
  value.nan_ = true;
  return value;
}

Decimal Decimal::fromInteger(std::int64_t value) {
  // The magnitude of the smallest value does not fit the signed type.
  std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  // Dereferenced without a check, so the limits in make must admit 19 digits and an exponent of
  // 18, which 10^18 has once its zeros are trimmed.
  return *make(value < 0, std::to_string(magnitude), 0);
}

// Trailing zeros move into the exponent: digits "00120" with exponent -1 become "12" with exponent
// 0. Empty or all-zero digits give plain zero, whatever the sign and exponent.
std::optional<Decimal> Decimal::make(bool negative, std::string_view digits, int exponent) {
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
  }
  auto first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return Decimal();
  digits.remove_prefix(first);
  auto last = digits.find_last_not_of('0');
  std::size_t trailing = digits.size() - 1 - last;
  digits.remove_suffix(trailing);
  // The exponent is checked in a wide type, so that no sum overflows.
  std::int64_t wideExponent = static_cast<std::int64_t>(exponent) + static_cast<std::int64_t>(trailing);
  // Checked after trimming, so zeros at the ends do not count as digits. Excess digits are
  // refused, not rounded.
  if (digits.size() > kMaximumDigits || wideExponent < kMinimumExponent || wideExponent > kMaximumExponent) {
    return std::nullopt;
  }
  Decimal value;
  value.negative_ = negative;
  value.digits_ = std::string(digits);
  value.exponent_ = static_cast<int>(wideExponent);
  return value;
}

// Gathers the digits without the point and keeps its place in the exponent. "-1.50e3" gives the
// digits "150" and exponent -2 + 3 = 1, which make turns into "15" with exponent 2, that is -1500.
std::optional<Decimal> Decimal::fromString(std::string_view text) {
  std::size_t index = 0;
  bool negative = false;
  if (index < text.size() && (text[index] == '+' || text[index] == '-')) negative = text[index++] == '-';
  std::string digits;
  std::int64_t exponent = 0;
  bool sawDigit = false;
  bool sawPoint = false;
  for (; index < text.size(); ++index) {
    char c = text[index];
    if (isDigit(c)) {
      sawDigit = true;
      // Leading zeros carry no digit; fraction digits lower the exponent.
      if (!(digits.empty() && c == '0')) digits.push_back(c);
      // Applies to skipped zeros too, so "0.05" gives the digit "5" with exponent -2.
      if (sawPoint) --exponent;
      // Far more digits than any value holds: refuse before the text grows.
      if (digits.size() > 4096) return std::nullopt;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
    } else {
      break;
    }
  }
  if (!sawDigit) return std::nullopt;
  if (index < text.size()) {
    if (text[index] != 'e' && text[index] != 'E') return std::nullopt;
    ++index;
    int stated = 0;
    auto begin = text.data() + index;
    // std::from_chars does not accept a plus sign, so it is stepped over.
    if (index < text.size() && text[index] == '+') ++begin;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), stated);
    if (error != std::errc() || end != text.data() + text.size() || begin == end) return std::nullopt;
    exponent += stated;
  }
  if (exponent < std::numeric_limits<int>::min() / 2 || exponent > std::numeric_limits<int>::max() / 2) {
    return std::nullopt;
  }
  auto value = make(negative, digits, static_cast<int>(exponent));
  // Zero keeps no sign.
  if (value && value->isZero()) return Decimal();
  return value;
}

// Writes plain notation without an exponent. The digits "15" give "1500" with exponent 2, "1.5"
// with -1 and "0.0015" with -4.
std::string Decimal::description() const {
  if (nan_) return "NaN";
  if (digits_.empty()) return "0";
  std::string text;
  if (negative_) text.push_back('-');
  if (exponent_ >= 0) {
    text += digits_;
    text.append(static_cast<std::size_t>(exponent_), '0');
    return text;
  }
  auto fraction = static_cast<std::size_t>(-exponent_);
  if (fraction >= digits_.size()) {
    text += "0.";
    text.append(fraction - digits_.size(), '0');
    text += digits_;
  } else {
    text += digits_.substr(0, digits_.size() - fraction);
    text.push_back('.');
    text += digits_.substr(digits_.size() - fraction);
  }
  return text;
}

double Decimal::doubleValue() const {
  if (nan_) return std::numeric_limits<double>::quiet_NaN();
  if (digits_.empty()) return 0;
  // The C library's reading rounds correctly, and no value here overflows a
  // double (at most 10^165).
  std::string text = digits_ + "e" + std::to_string(exponent_);
  double magnitude = 0;
  std::from_chars(text.data(), text.data() + text.size(), magnitude);
  return negative_ ? -magnitude : magnitude;
}

Decimal NSDecimalRound(const Decimal& number, int scale, NSRoundingMode mode) {
  if (number.isNaN() || number.isZero()) return number;
  // The number of digits that lie beyond the scale: 1.245 has exponent -3, so scale 2 drops one. A
  // negative scale rounds left of the point, and 1234 at scale -2 becomes 1200.
  std::int64_t drop = -(static_cast<std::int64_t>(scale) + number.exponent());
  if (drop <= 0) return number;
  const std::string& digits = number.digits();
  std::string kept;
  std::string dropped;
  // Only the first padding zero affects the comparison below, so capping the padding at 1024
  // bounds the memory without changing the result.
  if (static_cast<std::uint64_t>(drop) >= digits.size()) {
    // Every digit goes, and zeros stand above them in the dropped part.
    dropped = std::string(static_cast<std::size_t>(std::min<std::int64_t>(drop, 1024)) - digits.size(), '0') + digits;
  } else {
    kept = digits.substr(0, digits.size() - static_cast<std::size_t>(drop));
    dropped = digits.substr(digits.size() - static_cast<std::size_t>(drop));
  }
  // The dropped part compared with one half of the last kept unit. It is
  // never zero: `digits` ends in a non-zero digit.
  int half = 0;  // -1 below half, 0 exactly half, 1 above
  if (dropped.front() < '5') {
    half = -1;
  } else if (dropped.front() > '5') {
    half = 1;
  } else {
    half = dropped.find_first_not_of('0', 1) == std::string::npos ? 0 : 1;
  }
  bool negative = number.isNegative();
  bool increment = false;
  // kept holds a magnitude, so the sign decides what an increment does. down goes towards negative
  // infinity, and -1.21 at scale 1 gives -1.3; up gives -1.2.
  switch (mode) {
    case NSRoundingMode::down:
      increment = negative;
      break;
    case NSRoundingMode::up:
      increment = !negative;
      break;
    case NSRoundingMode::plain:
      increment = half >= 0;
      break;
    case NSRoundingMode::bankers:
      // An exact half goes to the even neighbour: 1.245 at scale 2 stays 1.24, while 1.255 becomes
      // 1.26. With nothing kept, the neighbour is zero, which is even.
      increment = half > 0 || (half == 0 && !kept.empty() && (kept.back() - '0') % 2 == 1);
      break;
  }
  // The "0" gives the carry a digit to act on: 0.07 at scale 1 keeps nothing and becomes "1" with
  // exponent -1.
  if (increment) kept = incremented(kept.empty() ? std::string("0") : kept);
  std::int64_t exponent = static_cast<std::int64_t>(number.exponent()) + drop;
  if (kept.empty()) return Decimal();
  if (exponent > Decimal::kMaximumExponent) return Decimal::notANumber();
  auto result = Decimal::make(negative, kept, static_cast<int>(exponent));
  if (!result) return Decimal::notANumber();
  return result->isZero() ? Decimal() : *result;
}

Decimal NSDecimalMultiply(const Decimal& left, const Decimal& right) {
  if (left.isNaN() || right.isNaN()) return Decimal::notANumber();
  if (left.isZero() || right.isZero()) return Decimal();
  // Long multiplication of the two digit texts (each at most 38 digits).
  const auto& a = left.digits();
  const auto& b = right.digits();
  std::vector<int> product(a.size() + b.size(), 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      // Carries wait until all columns are summed; with 38 digits a column reaches at most 38 * 81
      // = 3078.
      product[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    }
  }
  for (std::size_t k = product.size(); k-- > 1;) {
    product[k - 1] += product[k] / 10;
    product[k] %= 10;
  }
  std::string digits;
  digits.reserve(product.size());
  for (int digit : product) digits.push_back(static_cast<char>('0' + digit));
  // make strips the leading zero that 12 * 34 = "0408" has, and refuses a product with too many
  // digits, which then becomes not-a-number.
  auto value = Decimal::make(left.isNegative() != right.isNegative(), digits, left.exponent() + right.exponent());
  return value ? *value : Decimal::notANumber();
}

}  // namespace Foundation
