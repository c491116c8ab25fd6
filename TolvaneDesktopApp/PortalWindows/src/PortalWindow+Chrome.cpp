/*
 * Applies the common look to a portal window and its web view, each in a single pass without
 * stored state.
 */
#include "PortalWindow+Chrome.hpp"

#include <any>

#include "AppKit/NSColor.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"

namespace tolvane::PortalWindows {

void setUpPortalChrome(AppKit::NSWindow& window, const std::shared_ptr<WebKit::WKWebView>& parentWebView) {
  window.setTitleVisibility(AppKit::NSWindowTitleVisibility::hidden);
  window.setTitlebarAppearsTransparent(true);
  window.setMovableByWindowBackground(false);
  window.setMovable(false);
  window.setTabbingMode(AppKit::NSWindowTabbingMode::disallowed);
  window.setAnimationBehavior(AppKit::NSWindowAnimationBehavior::none);
  window.setOpaque(false);
  window.setHasShadow(true);
  window.setBackgroundColor(AppKit::NSColor::clearColor());
  if (parentWebView) {
    if (auto parent = parentWebView->window(); parent && parent->appearance()) {
      // Copied once; this function does not follow later changes of the parent's appearance.
      window.setAppearance(parent->appearance());
    }
  }
  // A window ordered front now stays invisible until PortalWindow::animateIn raises its alpha to
  // 1.
  window.setAlphaValue(0);
}

void setUpPortalWebView(WebKit::WKWebView& view) {
  try {
    safelySetValue(view, std::any(false), "drawsBackground");
  } catch (...) {
    // A web view without the private key keeps its background.
  }
  view.setAllowsLinkPreview(false);
  view.setAutoresizingMask(AppKit::NSAutoresizingMaskOptions{18});
}

}  // namespace tolvane::PortalWindows
