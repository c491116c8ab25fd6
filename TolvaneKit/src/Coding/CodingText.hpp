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
// The platform's text of a non-finite value: "nan", "inf", "-inf".
std::string nonFiniteText(double value);

// "2001-01-01T00:00:00Z": UTC, whole seconds.
std::string formatISO8601(Foundation::Date date);
// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or an offset "+hh:mm"; nothing
// for any other text.
std::optional<Foundation::Date> parseISO8601(std::string_view text);

}  // namespace tolvane::coding_text
