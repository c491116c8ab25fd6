#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/Records/MainWindow+DisplayMode.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace AppKit {
class NSWindow;
}

namespace tolvane {

// The launcher window (`MainWindow`) as the launch, the delegate and
// settings harmonisation use it. The web view windows implement it. Main actor only: every member is called on
// the main actor and an implementation checks that at its entry. Owned by
// the window controller's set-once main slot, shared with its callers.
class MainWindowInterface {
 public:
  // The display that holds a window (the window server's display id).
  using ScreenIdentifier = std::uint32_t;

  MainWindowInterface() = default;
  MainWindowInterface(const MainWindowInterface&) = delete;
  MainWindowInterface& operator=(const MainWindowInterface&) = delete;
  virtual ~MainWindowInterface() = default;

  // Loads the launcher page while the window stays hidden, so that it is
  // ready without being shown.
  virtual Async<void> primePersistentWebKitVisibility() = 0;
  // Orders the window to the front whether or not the application is active.
  virtual void orderFrontRegardless() = 0;

  // The screen the launcher is shown on; read when it is shown. Assigning
  // it has no other effect.
  virtual MacOSUI::NSWindow::PresentationMode presentationMode() const = 0;
  virtual void setPresentationMode(MacOSUI::NSWindow::PresentationMode mode) = 0;
  // Resizes the window to the mode's size, keeping its top edge, when the
  // mode changes.
  virtual void setDisplayMode(MainWindow::DisplayMode mode) = 0;
  // Whether the launcher shows the view its own hotkey presented; the page
  // reports it, nothing else changes with it.
  virtual bool isHotkeyPresentedView() const = 0;
  virtual void setHotkeyPresentedView(bool presented) = 0;
  // The zoom of the page; an unchanged value does nothing, a new one
  // resizes the window (750 by 475 points times the zoom).
  virtual double uiZoom() const = 0;
  virtual void setUiZoom(double zoom) = 0;
  // The display the window is on; none while it has none.
  virtual std::optional<ScreenIdentifier> screen() const = 0;

  // The global shortcut that toggles the launcher, while it has one.
  virtual std::optional<Keyboard::Shortcut> shortcutSubscription() const = 0;
  // Replaces the subscription of the global shortcut with one for
  // `shortcut` (none: no global shortcut).
  virtual void setShortcut(std::optional<Keyboard::Shortcut> shortcut) = 0;
  // Switches to the input source `id` while the launcher is shown; none
  // drops the switcher. Throws when the switcher cannot be made (an empty
  // id, an input source that is not installed); the switcher is dropped
  // then.
  virtual void autoSwitchInputSource(std::optional<std::string> id) = 0;

  // Whether the launcher stays shown when it loses key status (the
  // settings' switch; every new launcher starts without it). A launcher
  // that always hides ignores it.
  virtual void setKeepVisibleOnResignKey(bool /*keep*/) {}

  // The launcher's window itself, for handlers outside the window folders.
  virtual std::shared_ptr<AppKit::NSWindow> window() const = 0;
};

}  // namespace tolvane
