#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"

#include <string>
#include <vector>

namespace tolvane::MacOSUI::NSAppearance {

bool isDark(const AppKit::NSAppearance& appearance) {
  const std::vector<std::string> names{std::string(AppKit::NSAppearanceNameAqua),
                                       std::string(AppKit::NSAppearanceNameDarkAqua)};
  return appearance.bestMatchFromAppearancesWithNames(names) == AppKit::NSAppearanceNameDarkAqua;
}

}  // namespace tolvane::MacOSUI::NSAppearance
