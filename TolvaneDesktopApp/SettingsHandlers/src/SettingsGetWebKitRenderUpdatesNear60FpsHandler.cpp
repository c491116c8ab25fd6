#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/GeneralSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<bool> SettingsGetWebKitRenderUpdatesNear60FpsHandler::handle(IPCComponent /*source*/) {
  // A value the store cannot read as a Boolean reads as absent.
  co_return services().defaults().value(keys::kWebKitRenderUpdatesNear60Fps).value_or(true);
}

}  // namespace tolvane::SettingsHandlers
