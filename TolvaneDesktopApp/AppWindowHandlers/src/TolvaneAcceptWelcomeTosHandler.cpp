#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"

namespace tolvane::AppWindowHandlers {

Async<void> TolvaneAcceptWelcomeTosHandler::handle(IPCComponent /*source*/) {
  // Read at the next launch, with the onboarding flags, to choose between
  // the welcome window and the launcher.
  services().defaults().setValue(Defaults::Key<bool>("tolvane_WelcomeTosAccepted"), std::optional<bool>(true));
  co_return;
}

}  // namespace tolvane::AppWindowHandlers
