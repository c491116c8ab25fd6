#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

// How the application's windows behave and look: the launcher's
// keep-visible switch, the zoom, the presentation screen, the activation
// behaviour, the window cache, two stored switches and the status item's
// logo. Window work runs on the main actor in one turn; defaults are
// written on the request's own task.
namespace tolvane::SettingsHandlers {

// "settings.keepMainWindowVisibleOnResignKey": the launcher's flag, in
// every build; nothing stored.
struct SettingsKeepMainWindowVisibleOnResignKeyHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.keepMainWindowVisibleOnResignKey";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.showWindowsImmediately": stored under
// "tolvane_ShowWindowsImmediately" for the next page window that opens.
struct SettingsShowWindowsImmediatelyHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.showWindowsImmediately";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.uiZoom": the zoom of the launcher, then of the AI chat,
// settings, notes, feedback and theme studio windows that exist, each only
// when it differs exactly; no window is made, no range enforced.
struct SettingsUiZoomHandler {
  struct Input {
    double uiZoom = 1;
  };
  static constexpr std::string_view method = "settings.uiZoom";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.webKitRenderUpdatesNear60Fps": stored under
// "tolvane_WebKitRenderUpdatesNear60Fps" for web views set up afterwards.
struct SettingsWebKitRenderUpdatesNear60FpsHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.webKitRenderUpdatesNear60Fps";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.windowActivationBehavior": the controller stores it and
// applies it to the open page windows.
struct SettingsWindowActivationBehaviorHandler {
  struct Input {
    WindowControllerInterface::ActivationBehavior behavior = WindowControllerInterface::ActivationBehavior::switchSpace;
  };
  static constexpr std::string_view method = "settings.windowActivationBehavior";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.windowCacheMode": stored under "tolvane_WindowCacheMode_v2",
// then `alwaysCached` pre-makes the cached windows (the reply waits for
// them) and cancels a pending launcher reset, `noCache` releases the
// hidden ones and cancels the reset, `auto` only releases them.
struct SettingsWindowCacheModeHandler {
  // Raw texts "auto", "always-cached", "no-cache" (exactly).
  enum class WindowCacheMode : std::uint8_t { automatic, alwaysCached, noCache };
  struct Input {
    WindowCacheMode mode = WindowCacheMode::noCache;
  };
  static constexpr std::string_view method = "settings.windowCacheMode";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

std::string_view rawValue(SettingsWindowCacheModeHandler::WindowCacheMode mode);
std::optional<SettingsWindowCacheModeHandler::WindowCacheMode> fromRawValue(
    Tag<SettingsWindowCacheModeHandler::WindowCacheMode>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsWindowCacheModeHandler::WindowCacheMode>) {
  return {"TolvaneDesktopApp", "SettingsWindowCacheModeHandler.WindowCacheMode"};
}

// "settings.windowPresentationMode": the launcher's presentation mode;
// nothing moves now.
struct SettingsWindowPresentationModeHandler {
  struct Input {
    MacOSUI::NSWindow::PresentationMode mode = MacOSUI::NSWindow::PresentationMode::screenContainingMouse;
  };
  static constexpr std::string_view method = "settings.windowPresentationMode";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.internalLogoVariant": "lines-square" and "lines-rounded" (exactly)
// give their logos, any other text the default one; stored only in
// development and internal builds, shown on the status item in every build.
struct SettingsInternalLogoVariantHandler {
  struct Input {
    std::string variant;
  };
  static constexpr std::string_view method = "settings.internalLogoVariant";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(SettingsKeepMainWindowVisibleOnResignKeyHandler::Input, (), (enabled))
BOOST_DESCRIBE_STRUCT(SettingsShowWindowsImmediatelyHandler::Input, (), (enabled))
BOOST_DESCRIBE_STRUCT(SettingsUiZoomHandler::Input, (), (uiZoom))
BOOST_DESCRIBE_STRUCT(SettingsWebKitRenderUpdatesNear60FpsHandler::Input, (), (enabled))
BOOST_DESCRIBE_STRUCT(SettingsWindowActivationBehaviorHandler::Input, (), (behavior))
BOOST_DESCRIBE_STRUCT(SettingsWindowCacheModeHandler::Input, (), (mode))
BOOST_DESCRIBE_STRUCT(SettingsWindowPresentationModeHandler::Input, (), (mode))
BOOST_DESCRIBE_STRUCT(SettingsInternalLogoVariantHandler::Input, (), (variant))

}  // namespace tolvane::SettingsHandlers
