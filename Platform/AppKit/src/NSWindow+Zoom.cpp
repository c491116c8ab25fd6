// The window's zoom: to its screen's standard frame and back.
#include <memory>
#include <optional>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"

namespace AppKit {

namespace {

// The frame a zoom gives the window: its screen's visible frame, else the
// main screen's; none without a screen.
std::optional<Foundation::CGRect> zoomStandardFrame(const NSWindow& window) {
  auto screen = window.screen();
  if (!screen) screen = NSScreen::main();
  if (!screen) return std::nullopt;
  return screen->visibleFrame();
}

}  // namespace

bool NSWindow::isZoomable() const {
  return styleMask().contains(NSWindowStyleMask::titled()) && styleMask().contains(NSWindowStyleMask::resizable());
}

bool NSWindow::isZoomed() const {
  auto standard = zoomStandardFrame(*this);
  return standard && frame() == *standard;
}

void NSWindow::zoom() {
  if (!isZoomable()) return;
  auto standard = zoomStandardFrame(*this);
  if (!standard) return;
  if (frame() == *standard && frameBeforeZoom_) {
    auto before = *frameBeforeZoom_;
    frameBeforeZoom_.reset();
    setFrame(before, true, true);
    return;
  }
  frameBeforeZoom_ = frame();
  setFrame(*standard, true, true);
}

}  // namespace AppKit
