#include "TolvaneDesktopApp/Menus/MenuServices.hpp"

#include "Foundation/Bundle.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Build/Version.hpp"
#include "TolvaneLog/LogFile.hpp"

namespace tolvane {

std::string MenuServices::defaultAppName() {
  const auto& bundle = Foundation::Bundle::main();
  if (!bundle) return "Tolvane";
  return Foundation::localizedInfoPlistName(*bundle);
}

std::string MenuServices::defaultVersionText() { return Version::current().description(); }

// The flavor test is the status item's (it knows the flavor it was given),
// so the defaults are read here as a development build reads them.
TolvaneLogoVariant MenuServices::defaultLogoVariant() {
  return internalLogoVariant(*Defaults().storage(), BuildFlavor::development);
}

Foundation::URL MenuServices::defaultLogsDirectory() { return tolvaneLogsDirectory(ReverseDNS::current()); }

}  // namespace tolvane
