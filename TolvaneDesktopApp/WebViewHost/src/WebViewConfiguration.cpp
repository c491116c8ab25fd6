#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration.hpp"

#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

WebViewConfiguration::WebViewConfiguration() { webview_host_detail::checkMainThread("WebViewConfiguration"); }

std::shared_ptr<WebKit::WKWebViewConfiguration> WebViewConfiguration::makeEmpty() const {
  webview_host_detail::checkMainThread("WebViewConfiguration");
  return std::make_shared<WebViewConfiguration>();
}

std::shared_ptr<WebKit::WKWebViewConfiguration> WebViewConfiguration::copyWithZone() const {
  webview_host_detail::checkMainThread("WebViewConfiguration");
  auto copy = WKWebViewConfiguration::copyWithZone();
  if (auto own = std::dynamic_pointer_cast<WebViewConfiguration>(copy)) {
    own->enableDragAndDrop_ = enableDragAndDrop_;
    own->allowBrowserFileDrop_ = allowBrowserFileDrop_;
  }
  return copy;
}

}  // namespace tolvane
