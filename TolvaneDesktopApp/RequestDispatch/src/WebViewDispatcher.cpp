/*
 * Stands in where no page can be reached: requests fail as destination unavailable, while
 * notifications are dropped without an error.
 */
#include "TolvaneDesktopApp/RequestDispatch/WebViewDispatcher.hpp"

#include "TolvaneIPC/IPCErrorReason.hpp"
#include "TolvaneIPC/UnderlyingError.hpp"

namespace tolvane {

Async<PageScriptResult> UnavailableWebViewDispatcher::forwardRequest(std::string, std::optional<std::string>,
                                                                     FrontendIdentifier) {
  // The `co_return` is never reached, but it makes this a coroutine, so the throw goes through the
  // coroutine's promise.
  throw UnderlyingError<IPCErrorReason>(IPCErrorReason::destinationUnavailable());
  co_return PageScriptResult{};
}

Async<void> UnavailableWebViewDispatcher::forwardNotification(std::string, Foundation::Data,
                                                              std::vector<FrontendIdentifier>) {
  co_return;
}

}  // namespace tolvane
