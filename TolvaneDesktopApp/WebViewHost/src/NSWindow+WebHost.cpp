/*
 * Forwards to the web view controller, so the window keeps no web view reference here.
 */
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"

#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"

namespace tolvane::NSWindow {

std::shared_ptr<WebView> WebHost::webView() const { return webViewController()->webView(); }

}  // namespace tolvane::NSWindow
