#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneLog/Trace.hpp"

namespace WebKit {
class WKScriptMessageHandlerWithReply;
class WKUserScript;
}  // namespace WebKit

namespace tolvane {

class WebViewController;

// What a page's configuration takes from the page bridge: the page globals
// (the user scripts every page starts with), the one-shot load-tracing
// script, the accent colour text and the page request handler "ipcRequest".
// The page bridge implements it; the web view host's services hold it.
// Main actor only.
class WebViewPageSupport {
 public:
  WebViewPageSupport() = default;
  WebViewPageSupport(const WebViewPageSupport&) = delete;
  WebViewPageSupport& operator=(const WebViewPageSupport&) = delete;
  virtual ~WebViewPageSupport() = default;

  // The page globals of the configuration that `controller` builds, in
  // installation order (its `webViewId`, `notesBootJSON`,
  // `allowInspectingWebViews` and `sentryLoadTracingScript` decide some).
  virtual std::vector<std::shared_ptr<WebKit::WKUserScript>> userScripts(const WebViewController& controller) = 0;
  // The load-tracing script of a window's trace context; none without one.
  virtual std::shared_ptr<WebKit::WKUserScript> makeSentryLoadScript(
      const std::optional<Trace::DistributedMetadata>& metadata) = 0;
  // The accent colour as "#rrggbb" when the user picked one; none
  // otherwise.
  virtual std::optional<std::string> accentColorText() = 0;
  // A new page request handler for the page `page`.
  virtual std::shared_ptr<WebKit::WKScriptMessageHandlerWithReply> makeRequestHandler(FrontendIdentifier page) = 0;
};

}  // namespace tolvane
