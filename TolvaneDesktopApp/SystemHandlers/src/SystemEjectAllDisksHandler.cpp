#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemEjectAllDisksHandler::handle(IPCComponent /*source*/) {
  auto current = services();
  auto task = current.ejectAllDisks();
  co_await std::move(task);
}

}  // namespace tolvane::SystemHandlers
