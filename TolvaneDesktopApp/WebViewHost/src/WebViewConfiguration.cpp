/*
 * Adds two drag and drop flags to the WebKit configuration and keeps them, with this type, through
 * makeEmpty and copyWithZone. WebView finds the flags by casting its configuration back to this
 * type.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration.hpp"

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

WebViewConfiguration::WebViewConfiguration() { Dispatch::preconditionMainThread("WebViewConfiguration"); }

std::shared_ptr<WebKit::WKWebViewConfiguration> WebViewConfiguration::makeEmpty() const {
  Dispatch::preconditionMainThread("WebViewConfiguration");
  return std::make_shared<WebViewConfiguration>();
}

std::shared_ptr<WebKit::WKWebViewConfiguration> WebViewConfiguration::copyWithZone() const {
  Dispatch::preconditionMainThread("WebViewConfiguration");
  auto copy = WKWebViewConfiguration::copyWithZone();
  // The flags are copied by hand, so a field added to this class needs a line here as well, or the
  // copy keeps that field's default.
  if (auto own = std::dynamic_pointer_cast<WebViewConfiguration>(copy)) {
    own->enableDragAndDrop_ = enableDragAndDrop_;
    own->allowBrowserFileDrop_ = allowBrowserFileDrop_;
  }
  return copy;
}

}  // namespace tolvane
