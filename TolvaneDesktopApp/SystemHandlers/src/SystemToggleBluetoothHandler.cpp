#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<bool> SystemToggleBluetoothHandler::handle(IPCComponent /*source*/) {
  auto current = services();
  const bool on = !current.bluetoothPowerState();
  current.setBluetoothPowerState(on);
  // What was asked for, not read back: the controller may take a moment.
  co_return on;
}

}  // namespace tolvane::SystemHandlers
