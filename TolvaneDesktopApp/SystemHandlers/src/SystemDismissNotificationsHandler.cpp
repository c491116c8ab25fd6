#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemDismissNotificationsHandler::handle(IPCComponent /*source*/) {
  auto current = services();
  auto task = current.dismissNotifications();
  co_await std::move(task);
}

}  // namespace tolvane::SystemHandlers
