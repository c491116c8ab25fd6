#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WebViewDispatcher.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"

namespace tolvane {

// The page dispatcher of the application: finds the window of a page in
// the window registry, makes sure its page is usable (loaded and at least
// initialized, waiting at most 30 seconds), and calls the page's
// `window.ipcRequest` or `window.ipcNotification` with the method and the
// data as named script arguments, never as script text. Window lookup, the
// wait and the script calls run on the main actor; callers may be on any
// executor. Owned by the application context; holds the registry shared.
class WindowWebViewDispatcher final : public WebViewDispatcher {
 public:
  // How long a request or notification waits for its page to be usable.
  static constexpr std::chrono::milliseconds kPageWaitLimit{30'000};
  // The two page scripts, exactly (175 and 187 characters).
  static const std::string_view kRequestScript;
  static const std::string_view kNotificationScript;

  explicit WindowWebViewDispatcher(std::shared_ptr<PageWindowRegistry> windows);

  // Throws `destinationUnavailable` (no window, no page, not initialized in
  // time), `serverError(message, 42)` for an exception of the page's script,
  // an `IPCError` of the call unchanged, `failedToSend` for any other
  // failure, and `failedToDecodeOutput` for a result nested deeper than 256
  // levels.
  Async<PageScriptResult> forwardRequest(std::string method, std::optional<std::string> data,
                                         FrontendIdentifier destination) override;
  // The fan-out: empty or non-UTF-8 bytes reach the pages as null; each
  // destination is notified in a child task of its own, concurrently; returns
  // after the slowest.
  Async<void> forwardNotification(std::string method, Foundation::Data data,
                                  std::vector<FrontendIdentifier> destinations) override;
  // One page: returns quietly when it has no window or no usable page; a
  // failed script call is one error record "Failed to forward ipc
  // notification" (IPC domain) with "Method" and "Id" and the tags "method"
  // and "destination". Never throws.
  Async<void> forwardNotification(std::string method, std::optional<std::string> data, FrontendIdentifier destination);

 private:
  std::shared_ptr<PageWindowRegistry> windows_;
};

// The result of a page script as the dispatcher hands it on: nothing, a
// text, or another value as JSON. Throws `IPCError` `failedToDecodeOutput`
// for a value nested deeper than 256 levels.
PageScriptResult pageScriptResult(const std::optional<WebKit::ScriptValue>& value);

// The reply bytes for the backend of a page's answer: the UTF-8 bytes of a
// non-empty text; none for an empty text, another kind or nothing.
std::optional<Foundation::Data> dataFromScriptResult(const PageScriptResult& result);

// Maps a failed page script call: `WKErrorDomain` code 4 with a text under
// "WKJavaScriptExceptionMessage" is `serverError(text, 42)` with the engine's
// error underneath; an `IPCError` stays as it is; anything else is
// `failedToSend` with the failure underneath.
Foundation::AnyError mapPageScriptFailure(const Foundation::AnyError& failure);

}  // namespace tolvane
