#pragma once

#include <memory>
#include <utility>

#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"

namespace tolvane::WebViewWindows {

// A page window that scales with the zoom (settings, theme studio, AI chat,
// feedback): the base window, the zoom and its resize task, and what the
// settings harmonisation changes of it (`PageWindowInterface`). A subclass
// gives its title-bar height, target frame and limits. Main actor only.
class ZoomablePageWindow : public WebViewWindow, public ZoomableWindow, public PageWindowInterface {
 public:
  double uiZoom() const override { return currentUiZoom(); }
  // Zoom resizes run on the window's clock.
  void setUiZoom(double zoom) override { changeUiZoom(zoom, environment().clock); }
  bool isVisible() const override { return AppKit::NSWindow::isVisible(); }
  std::shared_ptr<AppKit::NSWindow> window() const override {
    return std::const_pointer_cast<AppKit::NSWindow>(AppKit::NSWindow::shared_from_this());
  }

 protected:
  ZoomablePageWindow(FrontendIdentifier id, AppKit::NSWindowStyleMask styleMask, PageOptions pageOptions,
                     Environment environment)
      : WebViewWindow(id, styleMask, std::move(pageOptions), std::move(environment)) {}
  AppKit::NSWindow& zoomableWindow() override { return *this; }
};

}  // namespace tolvane::WebViewWindows
