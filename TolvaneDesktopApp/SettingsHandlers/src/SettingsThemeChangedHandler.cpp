#include <optional>
#include <string>
#include <utility>

#include "SettingsHandlers+Encoding.hpp"
#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/ThemeHandlers.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"

namespace tolvane::SettingsHandlers {

SettingsThemeChangedHandler::Input decode(Decoder& decoder, Tag<SettingsThemeChangedHandler::Input>) {
  // The pages send the themes once; the colours are read from the same
  // member, so a member without both pairs fails the whole request.
  auto object = decoder.container();
  // A braced list reads left to right: the free form first.
  return SettingsThemeChangedHandler::Input{object.decode<AnyCodableValue>("activeThemes"),
                                            object.decode<Theme::BackgroundColors>("activeThemes")};
}

Async<void> SettingsThemeChangedHandler::handle(Input input, IPCComponent /*source*/) {
  auto text = pageGlobalJSON(input.activeThemes, "Failed to re-encode active themes for injection");
  auto applying = withWindows([colors = std::optional<Theme::BackgroundColors>(std::move(input.backgroundColors)),
                               text = std::move(text)](WindowControllerInterface& windows, const Services&) {
    windows.setThemeBackgroundColors(colors);
    // A preview, while one is shown, still wins.
    windows.applyThemeBackgroundColors();
    if (text) windows.setActiveThemesJSON(*text);
  });
  co_await std::move(applying);
}

}  // namespace tolvane::SettingsHandlers
