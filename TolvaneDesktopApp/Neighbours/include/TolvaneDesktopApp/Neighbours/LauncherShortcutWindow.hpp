#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/Windows/MainWindowInterface.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"

namespace tolvane {

// The launcher window until the window subsystem exists: the window it
// wraps (a placeholder in the program), except that its global shortcut is
// subscribed for real and a press toggles the launcher through the window
// controller, so the demo's hotkey (the general settings' ⌥Space) works.
// A shortcut that cannot be subscribed logs "Unable to subscribe the
// launcher's global hotkey" (warning, "macos-app") and leaves none. Main
// actor, as the window; the press holds the controller weakly.
class LauncherShortcutWindow final : public MainWindowInterface {
 public:
  LauncherShortcutWindow(std::shared_ptr<MainWindowInterface> window,
                         std::shared_ptr<WindowControllerInterface> windows)
      : window_(std::move(window)), windows_(std::move(windows)) {}

  Async<void> primePersistentWebKitVisibility() override { return window_->primePersistentWebKitVisibility(); }
  void orderFrontRegardless() override { window_->orderFrontRegardless(); }
  MacOSUI::NSWindow::PresentationMode presentationMode() const override { return window_->presentationMode(); }
  void setPresentationMode(MacOSUI::NSWindow::PresentationMode mode) override { window_->setPresentationMode(mode); }
  void setDisplayMode(MainWindow::DisplayMode mode) override { window_->setDisplayMode(mode); }
  double uiZoom() const override { return window_->uiZoom(); }
  void setUiZoom(double zoom) override { window_->setUiZoom(zoom); }
  std::optional<ScreenIdentifier> screen() const override { return window_->screen(); }
  void autoSwitchInputSource(std::optional<std::string> id) override { window_->autoSwitchInputSource(std::move(id)); }

  std::optional<Keyboard::Shortcut> shortcutSubscription() const override;
  void setShortcut(std::optional<Keyboard::Shortcut> shortcut) override;

 private:
  std::shared_ptr<MainWindowInterface> window_;
  std::shared_ptr<WindowControllerInterface> windows_;
  std::shared_ptr<Keyboard::Shortcut::Subscription> subscription_;
};

}  // namespace tolvane
