#pragma once

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

namespace tolvane::WebViewWindows {

// Puts a new page window of `size` on `screen`: at its cached top-left point
// there, else at the screen's default origin for that size; the frame is
// rounded and set at once, shown, without animation.
inline void placeNewPageWindow(AppKit::NSWindow& window, MacOSUI::NSWindow::CacheablePosition& cache,
                               const AppKit::NSScreen& screen, Foundation::CGSize size) {
  Foundation::CGPoint origin;
  if (auto cached = cache.cachedTopLeftOrigin(screen)) {
    origin = {cached->x, cached->y};
  } else {
    origin = MacOSUI::NSScreen::defaultWindowOrigin(screen, size.width, size.height);
  }
  window.setFrame(roundedFrame({{origin.x, origin.y - size.height}, size}), true, false);
}

}  // namespace tolvane::WebViewWindows
