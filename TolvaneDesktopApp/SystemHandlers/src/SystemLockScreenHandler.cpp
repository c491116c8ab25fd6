#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemLockScreenHandler::handle(IPCComponent /*source*/) {
  services().lockScreens();
  co_return;
}

}  // namespace tolvane::SystemHandlers
