#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"

namespace tolvane::AppWindowHandlers {

Async<void> TolvaneCompleteOnboardingHandler::handle(IPCComponent /*source*/) {
  services().defaults().setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(true));
  co_return;
}

}  // namespace tolvane::AppWindowHandlers
