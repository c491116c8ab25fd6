#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/GeneralSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsAlwaysShowWelcomeWindowOnStartHandler::handle(Input input, IPCComponent /*source*/) {
  // Read once at start-up: the change shows at the next start.
  services().defaults().setValue(keys::kAlwaysShowWelcomeWindowOnStart, std::optional<bool>(input.enabled));
  co_return;
}

}  // namespace tolvane::SettingsHandlers
