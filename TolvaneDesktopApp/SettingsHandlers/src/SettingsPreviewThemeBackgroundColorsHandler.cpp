#include <utility>

#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/ThemeHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsPreviewThemeBackgroundColorsHandler::handle(Input input, IPCComponent /*source*/) {
  auto applying = withWindows(
      [colors = std::move(input.themeBackgroundColors)](WindowControllerInterface& windows, const Services&) {
        // None ends the preview: the theme's colours (or none) come back.
        windows.setPreviewThemeBackgroundColors(colors);
        windows.applyThemeBackgroundColors();
      });
  co_await std::move(applying);
}

}  // namespace tolvane::SettingsHandlers
