#pragma once

#include <cstdint>
#include <initializer_list>

#include "Foundation/FatalError.hpp"
#include "Foundation/Geometry.hpp"

// Ranges of platform texts and arrays: their literal and the conversion from
// a half-open range of integers.
namespace Foundation {

// The array literal [location, length]; any other count of elements is a
// programming error and stops the process.
inline CFRange rangeLiteral(std::initializer_list<std::int64_t> values) {
  precondition(values.size() == 2, "A range literal holds exactly a location and a length");
  return {*values.begin(), *(values.begin() + 1)};
}

// The half-open range lower..<upper: location lower, length upper − lower.
// A range whose upper bound lies below its lower bound is a programming
// error.
inline CFRange rangeFromBounds(std::int64_t lower, std::int64_t upper) {
  precondition(lower <= upper, "A range's upper bound is not below its lower bound");
  std::int64_t length = 0;
  precondition(!__builtin_sub_overflow(upper, lower, &length), "A range's length fits a signed 64-bit integer");
  return {lower, length};
}

inline constexpr CFRange kCFRangeZero{0, 0};

}  // namespace Foundation
