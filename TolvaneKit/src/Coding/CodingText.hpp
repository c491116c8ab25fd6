#pragma once

// Texts shared by the JSON encoder and decoder.

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.hpp"

namespace tolvane::coding_text {

// Returns the shortest text that reads back as `value` ("1.5", "1e+20"),
// without a trailing ".0".
std::string formatDouble(double value);
// The same for a 32-bit value.
std::string formatFloat(float value);
// Whether `value` lies exactly halfway between two neighbouring Floats (or
// between the largest Float and the bound where a Float overflows), where
// narrowing it rounds on a tie.
bool isFloatMidpoint(double value);
// The platform's text of a non-finite value: "nan", "inf", "-inf".
std::string nonFiniteText(double value);

}  // namespace tolvane::coding_text
