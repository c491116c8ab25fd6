#include "CodingText.hpp"

#include <fmt/format.h>
#include <charconv>
#include <cmath>
#include <limits>

namespace tolvane::coding_text {

std::string formatDouble(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string formatFloat(float value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool isFloatMidpoint(double value) {
  constexpr double kOverflowBound = 0x1.ffffffp+127;
  const double magnitude = std::fabs(value);
  if (!(magnitude < kOverflowBound)) return magnitude == kOverflowBound;
  constexpr double kLargest = std::numeric_limits<float>::max();
  const float narrowed = magnitude > kLargest ? std::numeric_limits<float>::max() : static_cast<float>(magnitude);
  const double near = narrowed;
  if (near == magnitude) return false;
  const float other = std::nextafter(narrowed, near < magnitude ? std::numeric_limits<float>::infinity() : 0.0f);
  return std::fabs(static_cast<double>(other) - magnitude) == std::fabs(near - magnitude);
}

std::string nonFiniteText(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace tolvane::coding_text
