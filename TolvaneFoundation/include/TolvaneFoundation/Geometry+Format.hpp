#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "TolvaneLog/FloatingFormatStyle.hpp"

// The text form of geometry values, "{1.5, -2}", and the rounding of their
// coordinates. Pure functions, safe from any thread.
namespace Foundation {

// A coordinate in the geometry number style: locale en-US, no grouping, at
// least one integer digit and at most three fraction digits, rounded to
// nearest or even, no trailing zeros ("0.333", "1234567", "-2").
std::string geometryNumberText(CGFloat value);

// Reads one field of the text form: a decimal number with white space
// around it ("1.5", " -2", "1e3"); nothing for anything else, infinities and
// "not a number" included.
std::optional<CGFloat> parseGeometryNumber(std::string_view field);

// Reads `count` (at least 1) numbers from a text that holds "{a, b, …}": the
// fields start after the first "{", the first ones end at the next ",", the
// last at the first "}" after the last ","; text before the "{" and after
// the "}" is ignored. Nothing when a delimiter is missing or a field is no
// number.
std::optional<std::vector<CGFloat>> parseGeometryFields(std::string_view text, std::size_t count);

// Rounds a coordinate to a whole number by the rule.
CGFloat rounded(CGFloat value, tolvane::Log::RoundingRule rule);

}  // namespace Foundation
