#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URLQueryItem.hpp"

namespace tolvane::PortalWindows {

// The value of the first query item named `name` exactly; none when there
// is no such item or it has no value.
std::optional<std::string> portalQueryValue(const std::vector<Foundation::URLQueryItem>& items, std::string_view name);

// The number of the first query item named `name`: its value read as
// strtod reads it in the "C" locale, which must be non-empty, start with no
// white space, be read whole and give a finite number; else none.
std::optional<double> queryDouble(std::string_view name, const std::vector<Foundation::URLQueryItem>& items);

}  // namespace tolvane::PortalWindows
