#include "TolvaneDesktopApp/WebViewHost/PortalWindowController.hpp"

#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

std::shared_ptr<WebKit::WKWebView> UnavailablePortalWindowController::makePortalWindow(
    WebKit::WKWebView& /*opener*/, std::shared_ptr<WebKit::WKWebViewConfiguration> /*configuration*/,
    const WebKit::WKNavigationAction& /*action*/) {
  webview_host_detail::checkMainThread("PortalWindowController");
  return nullptr;
}

}  // namespace tolvane
