/*
 * Wraps the web view's callback-based script evaluation in an awaitable: the caller is suspended
 * until the completion handler resumes it with the error, if one came. The script's own result is
 * dropped.
 */
#include "PortalWindow+Script.hpp"

#include <utility>

#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane::PortalWindows {

Async<std::optional<Foundation::AnyError>> evaluatePortalScript(std::shared_ptr<WebKit::WKWebView> view,
                                                                std::string script) {
  using Failure = std::optional<Foundation::AnyError>;
  auto body = [view = std::move(view), script = std::move(script)](Continuation<Failure> continuation) {
    view->evaluateJavaScript(script, [continuation](const std::optional<WebKit::ScriptValue>&,
                                                    const std::optional<Foundation::NSError>& error) {
      // Cloned because the error is only borrowed for the handler's call, while the result
      // outlives it.
      continuation.resume(error ? Failure(error->clone()) : Failure());
    });
  };
  auto evaluating = withCheckedContinuation<Failure>("evaluateJavaScript", std::move(body));
  auto failure = co_await std::move(evaluating);
  co_return failure;
}

}  // namespace tolvane::PortalWindows
