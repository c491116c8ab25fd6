#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsWindowPresentationModeHandler::handle(Input input, IPCComponent /*source*/) {
  // Nothing moves now: the launcher reads the mode when it is next shown.
  auto setting = withWindows([mode = input.mode](WindowControllerInterface& windows, const Services&) {
    if (windows.hasMain()) windows.main()->setPresentationMode(mode);
  });
  co_await std::move(setting);
}

}  // namespace tolvane::SettingsHandlers
