/*
 * Supplies what a delegate does when it does not override an optional call: navigation is allowed,
 * new windows and media capture are refused, and the file panel yields no files. Decision and
 * completion handlers are called before the method returns, so the page is not left waiting.
 */
#include <utility>

#include "WebKit/WKNavigationDelegate.hpp"
#include "WebKit/WKUIDelegate.hpp"
#include "WebKit/WKURLSchemeHandler.hpp"

namespace WebKit {

WKNavigationDelegate::~WKNavigationDelegate() = default;

void WKNavigationDelegate::decidePolicyForNavigationAction(
    WKWebView& /*webView*/, const WKNavigationAction& /*action*/,
    std::function<void(WKNavigationActionPolicy)> decisionHandler) {
  decisionHandler(WKNavigationActionPolicy::allow);
}

WKUIDelegate::~WKUIDelegate() = default;

// A null view makes WKWebView::pageCreateWebView return no port, so the window does not open.
std::shared_ptr<WKWebView> WKUIDelegate::createWebViewWithConfiguration(
    WKWebView& /*webView*/, std::shared_ptr<WKWebViewConfiguration> /*configuration*/,
    const WKNavigationAction& /*action*/, const WKWindowFeatures& /*features*/) {
  return nullptr;
}

void WKUIDelegate::runOpenPanelWithParameters(
    WKWebView& /*webView*/, const WKOpenPanelParameters& /*parameters*/, const WKFrameInfo& /*frame*/,
    std::function<void(std::optional<std::vector<Foundation::URL>>)> completionHandler) {
  // The same answer as WKWebView::pageRunOpenPanel gives without a delegate.
  completionHandler(std::nullopt);
}

void WKUIDelegate::requestMediaCapturePermissionForOrigin(WKWebView& /*webView*/, const WKSecurityOrigin& /*origin*/,
                                                          const WKFrameInfo& /*frame*/, WKMediaCaptureType /*type*/,
                                                          std::function<void(WKPermissionDecision)> decisionHandler) {
  decisionHandler(WKPermissionDecision::deny);
}

WKURLSchemeHandler::~WKURLSchemeHandler() = default;

}  // namespace WebKit
