#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/PageBridge/PageGlobals.hpp"
#include "TolvaneDesktopApp/PageBridge/WebViewRequestHandler.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPageSupport.hpp"

namespace tolvane {

// The window controller's JSON caches that page globals start from: the
// latest active themes, general settings and signed-in user; none before
// their first change.
struct PageGlobalCaches {
  std::optional<std::string> activeThemesJSON;
  std::optional<std::string> generalSettingsJSON;
  std::optional<std::string> authUserJSON;
};

// Returns the page globals' values of this process for `page`: the build,
// the system, the user's defaults and the launch-time flags. The
// controller's own values (notes boot data, inspection, load tracing) and
// the caches are the caller's.
PageGlobalsValues currentPageGlobalsValues(FrontendIdentifier page, PageSignatureSecret secret);

// What the web view host takes from the page bridge: the page globals of
// each configuration, the load-tracing script, the accent colour and a new
// page request handler per web view. Made once by the composition root and
// kept in the web view host's services; main actor only.
class PageBridgeSupport final : public WebViewPageSupport {
 public:
  struct Dependencies {
    std::string signatureSecret;
    // The native handlers that host requests reach.
    std::shared_ptr<const RequestHandlerTable> requestHandlers;
    // The context whose backend the backend requests wait for.
    std::shared_ptr<ApplicationContext> context;
    // `enablePerformanceMetrics` of the launch-time developer flags.
    bool performanceMetrics = false;
    // The monotonic clock of the request timings.
    std::shared_ptr<const Clock> clock;
    // The window controller's caches (none read: no globals for them).
    std::function<PageGlobalCaches()> caches;
  };

  explicit PageBridgeSupport(Dependencies dependencies);

  std::vector<std::shared_ptr<WebKit::WKUserScript>> userScripts(const WebViewController& controller) override;
  std::shared_ptr<WebKit::WKUserScript> makeSentryLoadScript(
      const std::optional<Trace::DistributedMetadata>& metadata) override;
  std::optional<std::string> accentColorText() override;
  std::shared_ptr<WebKit::WKScriptMessageHandlerWithReply> makeRequestHandler(FrontendIdentifier page) override;

 private:
  Dependencies dependencies_;
};

// Turns the scripts into the engine's user scripts (document start, page
// world); the load-tracing one is `loadTracing` itself, so its owner can
// remove it again.
std::vector<std::shared_ptr<WebKit::WKUserScript>> engineUserScripts(
    const std::vector<PageUserScript>& scripts, const std::shared_ptr<WebKit::WKUserScript>& loadTracing);

}  // namespace tolvane
