#pragma once

#include <memory>

#include "WebKit/WKNavigationDelegate.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"

namespace tolvane {

// The portal windows of one page (the windows a page opens at an
// "about:blank…" address): made by the page's web view controller when it
// loads its view, kept for the controller's life. Main actor only.
class PortalWindowController {
 public:
  PortalWindowController() = default;
  PortalWindowController(const PortalWindowController&) = delete;
  PortalWindowController& operator=(const PortalWindowController&) = delete;
  virtual ~PortalWindowController() = default;

  // Makes the portal window named by the "feature", "id" and "parentId"
  // query items of the action's URL and returns its web view (made with
  // `configuration`); none when the URL names no portal.
  virtual std::shared_ptr<WebKit::WKWebView> makePortalWindow(
      WebKit::WKWebView& opener, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
      const WebKit::WKNavigationAction& action) = 0;
};

// The portal windows until they are built: no URL names a portal, so no
// window is made.
class UnavailablePortalWindowController final : public PortalWindowController {
 public:
  std::shared_ptr<WebKit::WKWebView> makePortalWindow(WebKit::WKWebView& opener,
                                                      std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                                      const WebKit::WKNavigationAction& action) override;
};

}  // namespace tolvane
