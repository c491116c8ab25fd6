#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemShowScreenSaverHandler::handle(IPCComponent /*source*/) {
  services().showScreenSaver();
  co_return;
}

}  // namespace tolvane::SystemHandlers
