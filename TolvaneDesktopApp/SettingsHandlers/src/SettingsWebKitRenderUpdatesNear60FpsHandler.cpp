#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsWebKitRenderUpdatesNear60FpsHandler::handle(Input input, IPCComponent /*source*/) {
  // Web views set up afterwards read it; open ones keep their rate.
  services().defaults().setValue(keys::kWebKitRenderUpdatesNear60Fps, std::optional<bool>(input.enabled));
  co_return;
}

}  // namespace tolvane::SettingsHandlers
