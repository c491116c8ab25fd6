#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<bool> SystemIsOnBatteryPowerHandler::handle(IPCComponent /*source*/) { co_return services().isOnBatteryPower(); }

}  // namespace tolvane::SystemHandlers
