#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/Data.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// What a page's request function resolved to, as the web view delivers it:
// nothing, a text, or another value.
using PageScriptResult = std::variant<std::monostate, std::string, boost::json::value>;

// Carries requests and notifications into the pages: the page side of
// outgoing requests and of the backend's requests and notifications to
// pages. The web view host implements it; until it does,
// `UnavailableWebViewDispatcher` stands in. Implementations move to the
// main actor themselves and may be called from any executor.
class WebViewDispatcher {
 public:
  WebViewDispatcher() = default;
  WebViewDispatcher(const WebViewDispatcher&) = delete;
  WebViewDispatcher& operator=(const WebViewDispatcher&) = delete;
  virtual ~WebViewDispatcher() = default;

  // Runs the request `method` with the JSON text `data` in the page of
  // `destination` and returns what its function resolved to. Throws
  // `UnderlyingError<IPCErrorReason>` only: `destinationUnavailable` when
  // the page has no window or does not become usable in time,
  // `serverError(message, 42)` for an exception of the page's script,
  // `failedToSend` for any other failure of the call.
  virtual Async<PageScriptResult> forwardRequest(std::string method, std::optional<std::string> data,
                                                 FrontendIdentifier destination) = 0;

  // Hands the notification `method` with the UTF-8 text of `data` to each
  // of `destinations`; no result and no error for the caller.
  virtual Async<void> forwardNotification(std::string method, Foundation::Data data,
                                          std::vector<FrontendIdentifier> destinations) = 0;
};

// The dispatcher of a program without pages: every request fails with
// `destinationUnavailable`, and notifications reach nobody.
class UnavailableWebViewDispatcher final : public WebViewDispatcher {
 public:
  Async<PageScriptResult> forwardRequest(std::string method, std::optional<std::string> data,
                                         FrontendIdentifier destination) override;
  Async<void> forwardNotification(std::string method, Foundation::Data data,
                                  std::vector<FrontendIdentifier> destinations) override;
};

}  // namespace tolvane
