#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/WindowOpenPayload.hpp"
#include "TolvaneDesktopApp/Windows/MainWindowInterface.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/Single.hpp"

namespace tolvane {

namespace Theme {
struct BackgroundColors;
}

// A page window other than the launcher (the AI chat, settings, notes,
// feedback and theme studio windows) as far as settings harmonisation
// changes it. Main actor only.
class PageWindowInterface {
 public:
  PageWindowInterface() = default;
  PageWindowInterface(const PageWindowInterface&) = delete;
  PageWindowInterface& operator=(const PageWindowInterface&) = delete;
  virtual ~PageWindowInterface() = default;

  // The zoom of the page; an unchanged value does nothing, a new one lays
  // out the window's buttons again and resizes it.
  virtual double uiZoom() const = 0;
  virtual void setUiZoom(double zoom) = 0;
  // Whether the window is ordered in; a cached window is kept hidden.
  virtual bool isVisible() const = 0;

  // The window itself, for handlers outside the window folders.
  virtual std::shared_ptr<AppKit::NSWindow> window() const = 0;
};

// The window controller (`Application.Delegate.Windows`): the delegate of
// every page window, holding the launcher window in a set-once slot and the
// other page windows while they exist. The web view windows implement it
// (`WebViewWindows::ApplicationWindows`). Main actor only; owned by the
// application delegate for the life of the process.
class WindowControllerInterface {
 public:
  // How page windows behave when the application is activated from another
  // space. Raw texts "move-to-active-space", "switch-space", as the general
  // settings write them.
  enum class ActivationBehavior : std::uint8_t { moveToActiveSpace, switchSpace };
  // The page windows that exist only while they are open.
  enum class PageWindow : std::uint8_t { aiChat, settings, notes, feedback, themeStudio };

  WindowControllerInterface() = default;
  WindowControllerInterface(const WindowControllerInterface&) = delete;
  WindowControllerInterface& operator=(const WindowControllerInterface&) = delete;
  virtual ~WindowControllerInterface() = default;

  // The launcher window. Reading it before it was stored, or storing a
  // second one, stops the process (the set-once holder's messages). The
  // launch stores it once, on the main actor, after making the controller
  // the window's delegate.
  const std::shared_ptr<MainWindowInterface>& main() const { return main_.wrappedValue(); }
  bool hasMain() const { return main_.isSet(); }
  void setMain(std::shared_ptr<MainWindowInterface> window) {
    main_.setProjectedValue(std::move(window));
    didSetMain();
  }

  // The window of `page` while it exists (the launcher once stored); none
  // for the hud and Quick Look, which have no window of their own.
  virtual std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) const = 0;
  // Whether a launcher is being built to replace the current one while its
  // web content is reset.
  virtual bool hasReplacementMain() const = 0;
  // That replacement launcher; none while no reset prepares one.
  virtual std::shared_ptr<AppKit::NSWindow> replacementMain() const { return nullptr; }
  // Cancels a pending launcher web-content reset and schedules a new one
  // when the window cache mode and the open windows allow it.
  virtual void scheduleWebContentProcessResetIfNeeded() {}
  // Told once the backend runs: what the windows could not tell it before
  // goes out now.
  virtual void backendDidStart() {}
  // Cancels the launcher's pending web-content reset, if one waits (the
  // system going to sleep); nothing otherwise.
  virtual void cancelMainWindowStateReset() {}

  // The page window while it exists (shown, or kept hidden by the cache);
  // none otherwise.
  virtual std::shared_ptr<PageWindowInterface> pageWindow(PageWindow window) const = 0;
  // Stores `page` in the window's slot; none drops the controller's
  // reference (a window that is not visible then goes).
  virtual void setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) = 0;
  // Makes the settings, AI chat or notes window on `screen`, hidden, with
  // the controller as its delegate, for the cache to keep; the last two
  // take the launcher's `uiZoom`, the settings window none. Storing it is
  // the caller's (`setPageWindow`). None when the window cannot be made.
  virtual std::shared_ptr<PageWindowInterface> makeCachedWindow(PageWindow window,
                                                                MainWindowInterface::ScreenIdentifier screen,
                                                                std::optional<double> uiZoom) = 0;

  // Shows the window of `page`, making it when needed; the payload is what
  // the page's kind looks for (the launcher's context, a handler's input),
  // anything else counts as none.
  virtual Async<void> open(FrontendIdentifier page, WindowOpenPayload payload) = 0;
  // Closes the window of `page` when it is open and key, else opens it.
  virtual Async<void> toggle(FrontendIdentifier page, WindowOpenPayload payload) = 0;
  // Closes the window of `page`, visible or not; nothing without one.
  virtual Async<void> close(FrontendIdentifier page) = 0;
  // Hides or reveals the launcher.
  virtual void toggleMain() = 0;
  virtual Async<void> toggleFeedback() = 0;
  virtual Async<void> openSettings() = 0;
  virtual Async<void> openWelcome() = 0;
  virtual Async<void> openMainFromWelcome() = 0;
  // Hides the launcher and closes every other open page window.
  virtual Async<void> closeAll() = 0;

  // Stores the behaviour and resets every open page window's collection
  // behaviour to match it.
  virtual void applyActivationBehavior(ActivationBehavior behavior) = 0;
  // Fetches the settings' dark and light themes and applies their
  // background colours to the windows; logs its failures, never throws.
  virtual Async<void> refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput settings) = 0;

  // Whether secondary windows are kept made while hidden.
  virtual bool isCachingWindows() const = 0;
  virtual void setCachingWindows(bool caching) = 0;

  // The JSON texts of the last general settings and active themes the
  // backend sent, which pages set up afterwards start from
  // ("window.initialGeneralSettings", "window.initialThemes"); none before
  // the first. Kept for the process only, never stored.
  const std::optional<std::string>& generalSettingsJSON() const { return generalSettingsJSON_; }
  void setGeneralSettingsJSON(std::string json) { generalSettingsJSON_ = std::move(json); }
  const std::optional<std::string>& activeThemesJSON() const { return activeThemesJSON_; }
  void setActiveThemesJSON(std::string json) { activeThemesJSON_ = std::move(json); }
  // The active theme's background colours and a preview of others, which
  // wins while set; `applyThemeBackgroundColors` tints the page windows
  // with the preview, else the theme colours. A controller without tints
  // ignores them.
  virtual void setThemeBackgroundColors(const std::optional<Theme::BackgroundColors>& /*colors*/) {}
  virtual void setPreviewThemeBackgroundColors(const std::optional<Theme::BackgroundColors>& /*colors*/) {}
  virtual void applyThemeBackgroundColors() {}

  // The JSON text of the last signed-in user the backend reported ("null"
  // after a sign-out), which pages set up afterwards start from; none
  // before the first report. Kept for the process only, never stored.
  const std::optional<std::string>& authUserJSON() const { return authUserJSON_; }
  void setAuthUserJSON(std::string json) { authUserJSON_ = std::move(json); }
  // Tells the open pages the signed-in user's e-mail (none: nobody is
  // signed in) and applies the managed sign-in policy to it. A controller
  // without that policy does nothing.
  virtual Async<void> updateManagedSignInUserEmail(std::optional<std::string> /*email*/) { co_return; }

 protected:
  // Called once the launcher window is stored (on the main actor).
  virtual void didSetMain() {}

 private:
  Single<std::shared_ptr<MainWindowInterface>> main_;  // on the main actor
  std::optional<std::string> authUserJSON_;            // on the main actor
  std::optional<std::string> generalSettingsJSON_;     // on the main actor
  std::optional<std::string> activeThemesJSON_;        // on the main actor
};

constexpr std::string_view rawValue(WindowControllerInterface::ActivationBehavior behavior) {
  return behavior == WindowControllerInterface::ActivationBehavior::moveToActiveSpace ? "move-to-active-space"
                                                                                      : "switch-space";
}
// Coded as its raw value; any other text fails to decode.
constexpr std::optional<WindowControllerInterface::ActivationBehavior> fromRawValue(
    Tag<WindowControllerInterface::ActivationBehavior>, std::string_view text) {
  using Behavior = WindowControllerInterface::ActivationBehavior;
  if (text == "move-to-active-space") return Behavior::moveToActiveSpace;
  if (text == "switch-space") return Behavior::switchSpace;
  return std::nullopt;
}
constexpr TypeNameDeclaration codingTypeName(Tag<WindowControllerInterface::ActivationBehavior>) {
  return {"TolvaneDesktopApp", "Application.Delegate.Windows.ActivationBehavior"};
}

}  // namespace tolvane
