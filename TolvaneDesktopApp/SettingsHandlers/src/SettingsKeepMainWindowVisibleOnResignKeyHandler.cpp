/*
 * Sets whether the main window stays visible once it is no longer the key window; without a main
 * window the request changes nothing and still succeeds.
 */
#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsKeepMainWindowVisibleOnResignKeyHandler::handle(Input input, IPCComponent /*source*/) {
  auto setting = withWindows([enabled = input.enabled](WindowControllerInterface& windows, const Services&) {
    if (windows.hasMain()) windows.main()->setKeepVisibleOnResignKey(enabled);
  });
  co_await std::move(setting);
}

}  // namespace tolvane::SettingsHandlers
