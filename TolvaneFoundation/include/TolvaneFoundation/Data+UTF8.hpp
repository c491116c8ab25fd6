#pragma once

#include <optional>
#include <string>

#include "Foundation/Data.hpp"

namespace tolvane {

// Returns the bytes as UTF-8 text trimmed of whitespace and newlines at both
// ends; nothing for empty data or bytes that are not UTF-8. Data of only
// whitespace gives the empty text.
std::optional<std::string> utf8StringTrimmed(const Foundation::Data& data);

}  // namespace tolvane
