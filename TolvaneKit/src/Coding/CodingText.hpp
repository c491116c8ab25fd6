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

// "2001-01-01T00:00:00Z": UTC, whole seconds (rounded down). Nothing for a
// date that is not finite or lies outside the years 0000 to 9999, which the
// four-digit year cannot express.
std::optional<std::string> formatISO8601(Foundation::Date date);
// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or an offset "+hh:mm"; nothing
// for any other text. A leap second (":60") reads as the first second of the
// next minute, as there is no such second in the time line of dates.
std::optional<Foundation::Date> parseISO8601(std::string_view text);

}  // namespace tolvane::coding_text
