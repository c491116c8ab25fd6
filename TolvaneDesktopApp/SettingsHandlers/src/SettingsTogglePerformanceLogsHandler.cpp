#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/MenuBarLoginEnvironmentHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<bool> SettingsTogglePerformanceLogsHandler::handle(IPCComponent /*source*/) {
  // Read once per process at launch: the new value shows at the next start.
  auto defaults = services().defaults();
  bool enabled = !defaults.value(keys::kEnablePerformanceLogs).value_or(false);
  defaults.setValue(keys::kEnablePerformanceLogs, std::optional<bool>(enabled));
  co_return enabled;
}

}  // namespace tolvane::SettingsHandlers
