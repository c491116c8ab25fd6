#include "TolvaneMacOSUI/GuidedWindowDragController+FullScreenOverlayWindow.hpp"

#include "TolvaneMacOSUI/GuidedWindowDragController+WindowGridView.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::MacOSUI {

namespace {
// Above every window of the system's levels but the screen saver's neighbours.
constexpr std::int32_t kOverlayLevel = 999;
}  // namespace

GuidedWindowDragController::FullScreenOverlayWindow::FullScreenOverlayWindow()
    : AppKit::NSPanel(Foundation::CGRect{}, {}, kOverlayLevel) {}

std::shared_ptr<GuidedWindowDragController::FullScreenOverlayWindow>
GuidedWindowDragController::FullScreenOverlayWindow::make() {
  auto overlay = std::make_shared<FullScreenOverlayWindow>();
  auto& style = overlay->style_;
  style.nonactivatingPanel = true;
  style.hudWindow = true;
  style.fullSizeContentView = true;
  overlay->setNonactivating(true);
  overlay->setFloatingPanel(true);
  style.titleHidden = true;
  style.titlebarAppearsTransparent = true;
  style.movableByWindowBackground = false;
  style.movable = false;
  style.tabbingDisallowed = true;
  style.animates = false;
  overlay->setLevel(kOverlayLevel);
  style.clearBackground = true;
  style.opaque = false;
  style.hasShadow = false;
  overlay->setContentView(overlay->gridView());
  style.ignoresMouseEvents = true;
  return overlay;
}

void GuidedWindowDragController::FullScreenOverlayWindow::orderFrontRegardless() {
  if (auto screen = NSScreen::screenContainingMouse()) setFrame(NSScreen::frameExcludingSafeArea(*screen));
  AppKit::NSPanel::orderFrontRegardless();
}

const std::shared_ptr<GuidedWindowDragController::WindowGridView>&
GuidedWindowDragController::FullScreenOverlayWindow::gridView() {
  if (!gridView_) gridView_ = WindowGridView::make();
  return gridView_;
}

}  // namespace tolvane::MacOSUI
