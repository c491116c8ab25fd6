#pragma once

#include <cstdint>

#include "Foundation/Decimal.hpp"
#include "TolvaneLog/FloatingFormatStyle.hpp"

// Decimals as doubles and rounded to a number of fraction digits by the
// standard rounding rules. Pure functions, safe from any thread.
namespace Foundation {

// The nearest double.
double doubleValue(const Decimal& decimal);

// Rounds to `precision` fraction digits (a negative precision rounds to
// tens, hundreds, …): to nearest or away from zero rounds half away from
// zero, to nearest or even half to even, up and down towards positive and
// negative infinity, toward zero and away from zero by the value's sign (a
// value of 0 or less rounds up, respectively down). Any other rule logs a
// warning ("Unsupported decimal rounding mode") and returns the value
// unchanged.
Decimal rounded(const Decimal& decimal, tolvane::Log::RoundingRule rule, std::int64_t precision);

}  // namespace Foundation
