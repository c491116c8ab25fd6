#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "AppKit/NSAppearance.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"

namespace tolvane::SystemHandlers {

Async<std::string> SystemGetSystemAppearanceHandler::handle(IPCComponent /*source*/) {
  // The standard defaults search the global domain, where the system keeps
  // the user's choice; only the exact text "Dark" means dark.
  auto defaults = Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue());
  auto value = defaults->objectForKey("AppleInterfaceStyle");
  const auto* text = value ? value->get<std::string>() : nullptr;
  const bool darkStyle = text && *text == "Dark";
  auto appearance =
      AppKit::NSAppearance::named(darkStyle ? AppKit::NSAppearanceNameDarkAqua : AppKit::NSAppearanceNameAqua);
  co_return appearance&& MacOSUI::NSAppearance::isDark(*appearance) ? "dark" : "light";
}

}  // namespace tolvane::SystemHandlers
