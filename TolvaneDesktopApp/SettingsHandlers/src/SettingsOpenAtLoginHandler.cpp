#include "TolvaneDesktopApp/SettingsHandlers/MenuBarLoginEnvironmentHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsOpenAtLoginHandler::handle(Input input, IPCComponent /*source*/) {
  // The record stays in this frame while the operation runs.
  auto installed = services();
  if (!installed.setUpLaunchAtLogin) co_return;
  // Its error (approval needed, a refused registration) is the request's.
  auto updating = installed.setUpLaunchAtLogin(input.enabled);
  co_await std::move(updating);
}

}  // namespace tolvane::SettingsHandlers
