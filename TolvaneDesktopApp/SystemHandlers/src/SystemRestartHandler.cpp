#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemRestartHandler::handle(IPCComponent /*source*/) {
  auto current = services();
  auto task = current.restartSystem(false);
  co_await std::move(task);
}

}  // namespace tolvane::SystemHandlers
