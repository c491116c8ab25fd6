#pragma once

#include <memory>

#include "AppKit/NSWindow.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::PortalWindows {

// The chrome every portal panel and dialog shares: no title, a transparent
// title bar, fixed in place, no tabs, no ordering animation, not opaque,
// with a shadow on a clear background, the appearance of the parent's
// window when it has one, and alpha 0. Main actor.
void setUpPortalChrome(AppKit::NSWindow& window, const std::shared_ptr<WebKit::WKWebView>& parentWebView);

// The settings every portal web view shares: no background (a web view
// without the private key keeps its own), no link preview, sized with its
// superview. Main actor.
void setUpPortalWebView(WebKit::WKWebView& view);

}  // namespace tolvane::PortalWindows
