#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.hpp"

namespace tolvane::iso8601 {

// "2001-01-01T00:00:00Z": UTC, whole seconds (rounded down). Nothing for a
// date that is not finite or lies outside the years 0000 to 9999, which the
// four-digit year cannot express.
std::optional<std::string> format(Foundation::Date date);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or an offset "+hh:mm"; nothing
// for any other text and for a day the month does not have ("2023-02-29").
// A leap second (":60") reads as the first second of the next minute, as
// there is no such second in the time line of dates.
std::optional<Foundation::Date> parse(std::string_view text);

}  // namespace tolvane::iso8601
