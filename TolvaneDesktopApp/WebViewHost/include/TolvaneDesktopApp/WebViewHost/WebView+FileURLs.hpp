#pragma once

#include <any>
#include <optional>
#include <vector>

#include "Foundation/URL.hpp"

namespace tolvane {

// The values as URLs when every one of them is a `Foundation::URL`;
// nothing otherwise (also used by the clipboard and file-system handlers).
std::optional<std::vector<Foundation::URL>> fileURLs(const std::vector<std::any>& values);

}  // namespace tolvane
