#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSView.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"

namespace tolvane::PortalWindows {

// An alert's corner radius under `emulated`: 26 with no emulation, 8 while
// Windows is emulated, 20 while a macOS version is.
Foundation::CGFloat alertCornerRadius(const std::optional<EmulatedOS>& emulated);

// A free-standing alert in the middle of its parent's screen that takes
// the keys and that the user drags by any part of it; the alerts of one
// controller cascade by their index. Main actor only.
class AlertWindow final : public PortalWindow {
 public:
  // Covers the alert's content so that every part of it drags the window:
  // a press that moves more than 3 points drags it, and that drag's
  // release goes no further. Keys still reach the page.
  class DragView final : public AppKit::NSView {
   public:
    using AppKit::NSView::NSView;
    std::string className() const override { return "DragView"; }

    bool isDragging() const { return isDragging_; }
    Foundation::CGPoint mouseDownLocation() const { return mouseDownLocation_; }

    // Pinned to its superview's edges: with no layout solver, it answers
    // for the superview's whole bounds.
    std::shared_ptr<AppKit::NSView> hitTest(Foundation::CGPoint point) override;
    void mouseDown(const AppKit::NSEvent& event) override;
    void mouseDragged(const AppKit::NSEvent& event) override;
    void mouseUp(const AppKit::NSEvent& event) override;

   private:
    bool isDragging_ = false;
    Foundation::CGPoint mouseDownLocation_{0, 0};
  };

  // `index` is the number of the controller's alerts open before this one.
  AlertWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView, std::int64_t index);

  std::int64_t index() const { return index_; }

  std::optional<Foundation::CGFloat> cornerRadius() const override { return alertCornerRadius(EmulatedOS::current()); }
  bool canBecomeKeyWindow() const override { return true; }
  double animateOutDuration() const override { return 0.15; }
  // The base content with a `DragView` over it.
  void setUpContent(std::shared_ptr<WebKit::WKWebView> webView) override;
  // At the default place of its size on the parent window's screen, 10
  // points right and down per index; without that screen, centred.
  void resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) override;

 private:
  std::int64_t index_;
};

}  // namespace tolvane::PortalWindows
