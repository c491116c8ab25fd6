#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Windows/MainWindowInterface.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

namespace tolvane::testing {

// A page window that keeps its zoom; visible as the test sets it.
class RecordingPageWindow final : public PageWindowInterface {
 public:
  RecordingPageWindow(std::shared_ptr<Transcript> transcript, std::string name, double zoom = 1);
  double uiZoom() const override { return zoom_; }
  void setUiZoom(double zoom) override;
  bool isVisible() const override { return visible; }
  // A recording has no window.
  std::shared_ptr<AppKit::NSWindow> window() const override { return nullptr; }
  const std::string& name() const { return name_; }

  bool visible = false;

 private:
  std::shared_ptr<Transcript> transcript_;
  std::string name_;
  double zoom_;
};

// The launcher window: keeps its presentation mode, zoom and shortcut;
// `autoSwitchInputSource` throws `inputSourceError` when one is set.
class RecordingMainWindow final : public MainWindowInterface {
 public:
  explicit RecordingMainWindow(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}

  Async<void> primePersistentWebKitVisibility() override;
  void orderFrontRegardless() override;
  MacOSUI::NSWindow::PresentationMode presentationMode() const override { return presentationMode_; }
  void setPresentationMode(MacOSUI::NSWindow::PresentationMode mode) override;
  void setDisplayMode(MainWindow::DisplayMode mode) override;
  bool isHotkeyPresentedView() const override { return hotkeyPresentedView_; }
  void setHotkeyPresentedView(bool presented) override { hotkeyPresentedView_ = presented; }
  double uiZoom() const override { return zoom_; }
  void setUiZoom(double zoom) override;
  std::optional<ScreenIdentifier> screen() const override { return screen_; }
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override { return shortcut_; }
  void setShortcut(std::optional<Keyboard::Shortcut> shortcut) override;
  void autoSwitchInputSource(std::optional<std::string> id) override;
  std::shared_ptr<AppKit::NSWindow> window() const override { return nullptr; }

  Foundation::AnyError inputSourceError;
  std::optional<ScreenIdentifier> screen_;
  // What the factory gave the window to call when its page is first ready.
  std::function<void()> endStartupTrace;

 private:
  std::shared_ptr<Transcript> transcript_;
  MacOSUI::NSWindow::PresentationMode presentationMode_ = MacOSUI::NSWindow::PresentationMode::screenContainingMouse;
  double zoom_ = 1;
  bool hotkeyPresentedView_ = false;
  std::optional<Keyboard::Shortcut> shortcut_;
};

// The window controller; a test opens page windows with `openPageWindow`
// (unrecorded). Storing in a slot records "Windows.settings = SettingsWindow"
// ("= nil" when dropped); making a cached window records
// "SettingsWindow.init(screen: 3)" ("AiChatWindow.init(screen: 3, uiZoom:
// 1.5)") and gives a hidden `RecordingPageWindow` of that name.
class RecordingWindowController final : public WindowControllerInterface {
 public:
  explicit RecordingWindowController(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}

  void openPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) { pages_[window] = page; }

  // It holds no windows of the platform's and no replacement launcher.
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier /*page*/) const override { return nullptr; }
  bool hasReplacementMain() const override { return false; }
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
  bool isCachingWindows() const override { return caching_; }
  void setCachingWindows(bool caching) override;

 private:
  std::shared_ptr<Transcript> transcript_;
  std::map<PageWindow, std::shared_ptr<PageWindowInterface>> pages_;
  bool caching_ = false;
};

}  // namespace tolvane::testing
