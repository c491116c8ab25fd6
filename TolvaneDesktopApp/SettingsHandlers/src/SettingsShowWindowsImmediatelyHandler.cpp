/*
 * Stores the switch in the defaults and replies; no window is touched here, so only later readers
 * of the value see it.
 */
#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsShowWindowsImmediatelyHandler::handle(Input input, IPCComponent /*source*/) {
  services().defaults().setValue(keys::kShowWindowsImmediately, std::optional<bool>(input.enabled));
  co_return;
}

}  // namespace tolvane::SettingsHandlers
