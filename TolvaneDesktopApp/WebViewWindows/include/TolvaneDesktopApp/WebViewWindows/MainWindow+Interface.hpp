#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneDesktopApp/Windows/MainWindowInterface.hpp"

namespace tolvane::WebViewWindows {

// The launcher as the launch, the delegate and settings harmonisation see
// it (`MainWindowInterface`): each member is the window's own, the zoom
// included. Main actor only, as the window; it owns the window, and the
// window controller's main slot owns it. It takes the placeholder steps
// that its makers hand it, though none of its members is one now.
class MainWindowAdapter final : public MainWindowInterface {
 public:
  MainWindowAdapter(std::shared_ptr<MainWindow> window, std::shared_ptr<PlaceholderSteps> placeholders)
      : window_(std::move(window)), placeholders_(std::move(placeholders)) {}

  const std::shared_ptr<MainWindow>& mainWindow() const { return window_; }
  // The launcher that replaced the old one after a web-content reset.
  void replaceMainWindow(std::shared_ptr<MainWindow> window) { window_ = std::move(window); }

  Async<void> primePersistentWebKitVisibility() override;
  void orderFrontRegardless() override;
  MacOSUI::NSWindow::PresentationMode presentationMode() const override;
  void setPresentationMode(MacOSUI::NSWindow::PresentationMode mode) override;
  void setDisplayMode(::tolvane::MainWindow::DisplayMode mode) override;
  bool isHotkeyPresentedView() const override { return window_->isHotkeyPresentedView(); }
  void setHotkeyPresentedView(bool presented) override { window_->setHotkeyPresentedView(presented); }
  double uiZoom() const override;
  void setUiZoom(double zoom) override;
  std::optional<ScreenIdentifier> screen() const override;
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override;
  void setShortcut(std::optional<Keyboard::Shortcut> shortcut) override;
  void autoSwitchInputSource(std::optional<std::string> id) override;
  void setKeepVisibleOnResignKey(bool keep) override { window_->setKeepVisibleOnResignKey(keep); }
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::shared_ptr<MainWindow> window_;
  std::shared_ptr<PlaceholderSteps> placeholders_;
};

}  // namespace tolvane::WebViewWindows
