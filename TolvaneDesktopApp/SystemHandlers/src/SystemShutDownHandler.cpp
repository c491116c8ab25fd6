#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemShutDownHandler::handle(IPCComponent /*source*/) {
  auto current = services();
  auto task = current.shutdown(false);
  co_await std::move(task);
}

}  // namespace tolvane::SystemHandlers
