#pragma once

#include <string_view>

#include "TolvaneLog/SourceCodeLocation.hpp"

namespace Foundation {

// Logs a failed parse of a geometry text: a warning in the foundation domain,
// never submitted, with the text under "Input", at `location` (the parser's
// own file and function).
void logGeometryParseFailure(std::string_view message, std::string_view input,
                             tolvane::Log::SourceCodeLocation location);

}  // namespace Foundation
