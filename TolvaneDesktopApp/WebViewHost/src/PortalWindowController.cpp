/*
 * Declines each request for a portal window: after the thread check it ignores the opener, the
 * configuration and the action and answers with null.
 */
#include "TolvaneDesktopApp/WebViewHost/PortalWindowController.hpp"

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

std::shared_ptr<WebKit::WKWebView> UnavailablePortalWindowController::makePortalWindow(
    WebKit::WKWebView& /*opener*/, std::shared_ptr<WebKit::WKWebViewConfiguration> /*configuration*/,
    const WebKit::WKNavigationAction& /*action*/) {
  Dispatch::preconditionMainThread("PortalWindowController");
  return nullptr;
}

}  // namespace tolvane
