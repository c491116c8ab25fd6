#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URLQueryItem.hpp"

namespace tolvane::PortalWindows {

// The value of the first item named `name`; none without such an item or
// when it has no value.
inline std::optional<std::string> portalQueryValue(const std::vector<Foundation::URLQueryItem>& items,
                                                   std::string_view name) {
  for (const auto& item : items) {
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

}  // namespace tolvane::PortalWindows
