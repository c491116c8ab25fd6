#pragma once

#include <memory>

#include "WebKit/WKURLSchemeHandler.hpp"

namespace tolvane {

// The "ipc" scheme's handler until the image sources exist: every task
// fails at once with "The ipc scheme is not available yet", so a page's
// image request ends instead of waiting. Main actor only.
class UnavailableIPCSchemeHandler final : public WebKit::WKURLSchemeHandler {
 public:
  void startURLSchemeTask(WebKit::WKWebView& webView, std::shared_ptr<WebKit::WKURLSchemeTask> task) override;
  void stopURLSchemeTask(WebKit::WKWebView& webView, std::shared_ptr<WebKit::WKURLSchemeTask> task) override;
};

}  // namespace tolvane
