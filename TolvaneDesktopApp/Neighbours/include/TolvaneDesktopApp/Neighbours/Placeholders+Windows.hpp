#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"
#include "TolvaneDesktopApp/Windows/MainWindowInterface.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"

namespace tolvane {

// The launcher window until the window subsystem exists: every operation
// does nothing, the queries give a window that is on no screen, has no
// shortcut, zoom 1 and the default presentation mode.
class PlaceholderMainWindow final : public MainWindowInterface {
 public:
  explicit PlaceholderMainWindow(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}

  Async<void> primePersistentWebKitVisibility() override;
  void orderFrontRegardless() override;
  MacOSUI::NSWindow::PresentationMode presentationMode() const override;
  void setPresentationMode(MacOSUI::NSWindow::PresentationMode mode) override;
  void setDisplayMode(MainWindow::DisplayMode mode) override;
  double uiZoom() const override;
  void setUiZoom(double zoom) override;
  std::optional<ScreenIdentifier> screen() const override;
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override;
  void setShortcut(std::optional<Keyboard::Shortcut> shortcut) override;
  void autoSwitchInputSource(std::optional<std::string> id) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// The window controller until the window subsystem exists: no page window
// is ever open and no window is cached; opening does nothing, no cached
// window is made and a slot keeps nothing.
class PlaceholderWindowController final : public WindowControllerInterface {
 public:
  explicit PlaceholderWindowController(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}

  std::shared_ptr<PageWindowInterface> pageWindow(PageWindow window) const override;
  void setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) override;
  std::shared_ptr<PageWindowInterface> makeCachedWindow(PageWindow window, MainWindowInterface::ScreenIdentifier screen,
                                                        std::optional<double> uiZoom) override;
  Async<void> open(FrontendIdentifier page, WindowOpenPayload payload) override;
  Async<void> toggle(FrontendIdentifier page, WindowOpenPayload payload) override;
  Async<void> close(FrontendIdentifier page) override;
  void toggleMain() override;
  Async<void> toggleFeedback() override;
  Async<void> openSettings() override;
  Async<void> openWelcome() override;
  Async<void> openMainFromWelcome() override;
  Async<void> closeAll() override;
  void applyActivationBehavior(ActivationBehavior behavior) override;
  Async<void> refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput settings) override;
  bool isCachingWindows() const override;
  void setCachingWindows(bool caching) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

}  // namespace tolvane
