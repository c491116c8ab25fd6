#pragma once

#include <string_view>

#include "AppKit/NSAppearance.hpp"

namespace tolvane::MacOSUI::NSAppearance {

// `NSAppearance.interfaceStyleKey`: the global user-defaults key under
// which the system records the dark interface style.
inline constexpr std::string_view kInterfaceStyleKey = "AppleInterfaceStyle";

// `NSAppearance.isDark`: true exactly when the appearance's best match
// among Aqua and Dark Aqua (in that order) is Dark Aqua; an appearance that
// matches neither is not dark.
bool isDark(const AppKit::NSAppearance& appearance);

}  // namespace tolvane::MacOSUI::NSAppearance
