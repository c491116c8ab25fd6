#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string_view>

#include "TolvaneDesktopApp/WebViewWindows/Theme.hpp"
#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {
class Decoder;
}

// The active theme's tints on the page windows, and a preview of others.
namespace tolvane::SettingsHandlers {

// "settings.themeChanged": the themes' background colours become the
// windows' (a preview still wins) and the re-encoded themes the text that
// pages set up afterwards start from ("window.initialThemes").
struct SettingsThemeChangedHandler {
  // Both fields read the one member "activeThemes": as received, and as
  // the "dark" and "light" colour pairs, which it must hold.
  struct Input {
    AnyCodableValue activeThemes;
    Theme::BackgroundColors backgroundColors;
  };
  static constexpr std::string_view method = "settings.themeChanged";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

SettingsThemeChangedHandler::Input decode(Decoder& decoder, Tag<SettingsThemeChangedHandler::Input>);
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsThemeChangedHandler::Input>) {
  return {"TolvaneDesktopApp", "SettingsThemeChangedHandler.Input"};
}

// "settings.previewThemeBackgroundColors": shows the colours on the
// windows until a request without them (absent or null) ends the preview.
struct SettingsPreviewThemeBackgroundColorsHandler {
  struct Input {
    std::optional<Theme::BackgroundColors> themeBackgroundColors;
  };
  static constexpr std::string_view method = "settings.previewThemeBackgroundColors";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(SettingsPreviewThemeBackgroundColorsHandler::Input, (), (themeBackgroundColors))

}  // namespace tolvane::SettingsHandlers
