#pragma once

#include <memory>

#include "AppKit/NSWindow.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController.hpp"

namespace tolvane::MacOSUI {

// The transparent panel over one screen that shows the drag's guides. It
// never becomes key and takes no mouse events, so the dragged window keeps
// the keyboard focus throughout. Main actor only.
class GuidedWindowDragController::FullScreenOverlayWindow final : public AppKit::NSPanel {
 public:
  // The window's style, as a record (the window server here draws none).
  struct Style {
    bool nonactivatingPanel = false;
    bool hudWindow = false;
    bool fullSizeContentView = false;
    bool titleHidden = false;
    bool titlebarAppearsTransparent = false;
    bool movableByWindowBackground = true;
    bool movable = true;
    bool tabbingDisallowed = false;
    bool animates = true;
    bool opaque = true;
    bool hasShadow = true;
    bool clearBackground = false;
    bool ignoresMouseEvents = false;
  };

  // An empty panel at the zero rectangle with the overlay's style, level
  // 999, its grid view as the content view.
  static std::shared_ptr<FullScreenOverlayWindow> make();
  FullScreenOverlayWindow();

  bool canBecomeKeyWindow() const override { return false; }
  // Drops the event: the overlay handles nothing, not even as a window would.
  void sendEvent(const AppKit::NSEvent& /*event*/) override {}

  // Covers the screen under the mouse (less its top safe area when the
  // compatibility mode is on), then orders the panel in front even while
  // the application is not active.
  void orderFrontRegardless();

  // Made at first use.
  const std::shared_ptr<WindowGridView>& gridView();
  const Style& style() const { return style_; }

 private:
  Style style_;
  std::shared_ptr<WindowGridView> gridView_;
};

}  // namespace tolvane::MacOSUI
