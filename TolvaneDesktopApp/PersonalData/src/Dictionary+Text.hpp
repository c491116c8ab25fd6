#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Geometry.hpp"

// The dictionary look-ups' text measures: Dictionary Services and the spell
// checker count UTF-16 units.
namespace tolvane::PersonalData {

// The text's length in UTF-16 units (a malformed byte counts as U+FFFD).
std::int64_t utf16Length(std::string_view text);
// The part of `text` in `range`, or none when the range is not one of the
// text's or splits a scalar.
std::optional<std::string> utf16Substring(std::string_view text, Foundation::CFRange range);

}  // namespace tolvane::PersonalData
