#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/MenuBarLoginEnvironmentHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsTidyMenuBarHandler::handle(Input input, IPCComponent /*source*/) {
  // The application object refuses once termination has begun.
  auto setting = onMainActor([enabled = input.enabled](const Services& installed) {
    if (installed.setUpTidyMenuBar) installed.setUpTidyMenuBar(enabled);
  });
  co_await std::move(setting);
}

}  // namespace tolvane::SettingsHandlers
