#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "WebKit/ScriptValue.hpp"
#include "WebKit/WKContentWorld.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::bench {

// Runs a script call (`callAsyncJavaScript` in the page's world) in the web
// view that `view` gives on the main actor, from a benchmark's thread, and
// waits for its result; a script error is thrown.
inline std::optional<WebKit::ScriptValue> callInPage(
    std::function<std::shared_ptr<WebKit::WKWebView>()> view, std::string body,
    std::vector<std::pair<std::string, WebKit::ScriptValue>> arguments) {
  return tolvane::testing::runBlocking(
      [view = std::move(view), body = std::move(body),
       arguments = std::move(arguments)]() -> Async<std::optional<WebKit::ScriptValue>> {
        auto page = view();
        auto calling = withCheckedContinuation<std::optional<WebKit::ScriptValue>>(
            "bench", [page, body, arguments](Continuation<std::optional<WebKit::ScriptValue>> continuation) {
              page->callAsyncJavaScript(
                  body, arguments, std::nullopt, WebKit::WKContentWorld::page(),
                  [continuation](std::optional<WebKit::ScriptValue> value, std::optional<Foundation::NSError> error) {
                    if (error) {
                      continuation.resumeThrowing(*error);
                    } else {
                      continuation.resume(std::move(value));
                    }
                  });
            });
        co_return co_await std::move(calling);
      },
      MainActor::executor());
}

}  // namespace tolvane::bench
