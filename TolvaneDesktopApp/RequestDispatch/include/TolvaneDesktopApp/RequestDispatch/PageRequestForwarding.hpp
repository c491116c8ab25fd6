#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"
#include "TolvaneDesktopApp/RequestDispatch/CallerIsolation.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WebViewDispatcher.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/JSON.hpp"

namespace tolvane {

namespace detail {

// Takes a page's answer as the reply: only a text counts, decoded as one
// `Output` (an answer that is not a text is `failedToDecodeOutput` without
// underlying error).
template <class Output>
Output decodePageAnswer(const PageScriptResult& answer) {
  const auto* text = std::get_if<std::string>(&answer);
  if (text == nullptr) throw IPCError(IPCErrorReason::failedToDecodeOutput());
  try {
    return JSON::decoder().decode<Output>(*text);
  } catch (...) {
    throw IPCError(IPCErrorReason::failedToDecodeOutput(), Foundation::currentError());
  }
}

}  // namespace detail

// Runs `method` with `input` in the page of `destination` and returns the
// page's answer decoded as `Output`, or, with `Output` void, returns once the
// page has answered and drops the answer. The input is encoded as JSON text
// on the caller's executor first (an absent input is "null"); one that
// cannot be encoded fails with `failedToEncodeInput` and never reaches the
// dispatcher. The dispatcher's errors pass unchanged; its answer is taken on
// the caller's isolation. Only `IPCError` leaves it; nothing is logged.
template <class Output, class Input>
Async<Output> forwardRequestToFrontend(std::shared_ptr<WebViewDispatcher> dispatcher, CallerIsolation isolation,
                                       std::string method, Input input, FrontendIdentifier destination) {
  auto data = encodeJSONString(input, [](const Foundation::Error& error) {
    return IPCError(IPCErrorReason::failedToEncodeInput(), error.clone());
  });
  Foundation::AnyError failure;
  PageScriptResult answer;
  try {
    auto forwarding = dispatcher->forwardRequest(std::move(method), std::move(data), destination);
    answer = co_await std::move(forwarding);
  } catch (...) {
    failure = Foundation::currentError();
  }
  auto take = [failure, answer = std::move(answer)]() -> Async<Output> {
    if (failure) failure->raise();
    if constexpr (std::is_void_v<Output>) {
      co_return;
    } else {
      co_return detail::decodePageAnswer<Output>(answer);
    }
  };
  co_return co_await onIsolation(isolation, std::move(take));
}

}  // namespace tolvane
