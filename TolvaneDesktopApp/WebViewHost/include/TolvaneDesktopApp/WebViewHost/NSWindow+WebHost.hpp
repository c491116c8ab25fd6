#pragma once

#include <memory>

#include "TolvaneIPC/FrontendIdentifier.hpp"

namespace tolvane {

class WebView;
class WebViewController;

namespace NSWindow {

// A window that hosts one page (`NSWindow.WebHost`): the web view panel
// and the plain page window adopt it, and the rest of the system reaches a
// window's page through it. Its identity is the page's identifier. Main
// actor only.
class WebHost {
 public:
  WebHost() = default;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;
  virtual ~WebHost() = default;

  // The page the window hosts (its `Identifiable` identity).
  virtual FrontendIdentifier id() const = 0;
  // The window's page view controller.
  virtual std::shared_ptr<WebViewController> webViewController() const = 0;

  // The page view controller's view: always a `WebView`.
  std::shared_ptr<WebView> webView() const;
};

}  // namespace NSWindow
}  // namespace tolvane
