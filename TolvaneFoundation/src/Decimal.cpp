/*
 * Rounds decimals to a number of fraction digits by translating the logging library's rounding
 * rules into the platform's modes.
 */
#include <algorithm>
#include <optional>

#include "TolvaneFoundation/Decimal+Rounding.hpp"
#include "TolvaneFoundation/Log+Foundation.hpp"
#include "TolvaneLog/Logger.hpp"

namespace Foundation {

namespace {

std::optional<NSRoundingMode> roundingMode(const Decimal& decimal, tolvane::Log::RoundingRule rule) {
  using tolvane::Log::RoundingRule;
  // The `up` and `down` modes move toward positive and negative infinity, so rounding relative to
  // zero must pick by sign. At precision 0, -2.5 toward zero uses `up` and gives -2; away from
  // zero it uses `down` and gives -3.
  bool positive = !decimal.isZero() && !decimal.isNegative() && !decimal.isNaN();
  switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero:
      return NSRoundingMode::plain;
    case RoundingRule::toNearestOrEven:
      return NSRoundingMode::bankers;
    case RoundingRule::up:
      return NSRoundingMode::up;
    case RoundingRule::down:
      return NSRoundingMode::down;
    case RoundingRule::towardZero:
      return positive ? NSRoundingMode::down : NSRoundingMode::up;
    case RoundingRule::awayFromZero:
      return positive ? NSRoundingMode::up : NSRoundingMode::down;
  }
  // Reached only by a rule outside the cases above; rounded then logs a warning and returns its
  // input unchanged.
  return std::nullopt;
}

}  // namespace

double doubleValue(const Decimal& decimal) { return decimal.doubleValue(); }

Decimal rounded(const Decimal& decimal, tolvane::Log::RoundingRule rule, std::int64_t precision) {
  auto mode = roundingMode(decimal, rule);
  if (!mode) {
    auto location = tolvane::Log::SourceCodeLocation::current();
    location.function = "rounded(_:precision:)";
    tolvane::Log::logger::warning(tolvane::Log::Domains::Foundation{}, "Unsupported decimal rounding mode", nullptr,
                                  false, location);
    return decimal;
  }
  // Any scale beyond the decimal's whole range rounds as the range's end
  // would: every digit kept, or none.
  constexpr std::int64_t kBeyond = 1024;
  // Clamping comes before the narrowing to int, which would otherwise turn a precision of
  // 4294967296 into 0. Negative values round left of the point: 1234 at -2 becomes 1200 to
  // nearest.
  auto scale = static_cast<int>(std::max(-kBeyond, std::min(kBeyond, precision)));
  return NSDecimalRound(decimal, scale, *mode);
}

}  // namespace Foundation
