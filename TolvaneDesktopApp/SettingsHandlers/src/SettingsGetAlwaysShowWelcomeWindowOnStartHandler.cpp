#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/GeneralSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<bool> SettingsGetAlwaysShowWelcomeWindowOnStartHandler::handle(IPCComponent /*source*/) {
  co_return services().defaults().value(keys::kAlwaysShowWelcomeWindowOnStart).value_or(false);
}

}  // namespace tolvane::SettingsHandlers
