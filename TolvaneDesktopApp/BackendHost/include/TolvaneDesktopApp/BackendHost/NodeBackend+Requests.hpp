#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/Data.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneIPC/IPCErrorReason.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/UnderlyingError.hpp"

// Requests to the backend: the input encoded with the IPC encoder, sent
// through the coordinator once the backend handle has one, the reply
// decoded. Each operation owns its arguments (the handle shared, the input
// copied), so the caller's objects may go before it runs. Every failure reaches the caller as an `UnderlyingError` of
// `IPCErrorReason`. No state: any task may send, many at once.
namespace tolvane::node_backend {

using BackendRequestError = IPCError;

// A failure around a send maps as every backend send's does
// (`mapBackendSendError`).
// The time-out as the coordinator takes it: infinite (either sign) is 0,
// anything else (absent, NaN) unchanged.
std::optional<double> coordinatorTimeout(std::optional<double> timeout);

// The input as JSON bytes; `failedToEncodeInput` with the encoder's error.
template <class Input>
Foundation::Data encodeRequestData(const Input& input) {
  auto text = encodeJSONString(input, [](const Foundation::Error& error) {
    return BackendRequestError(IPCErrorReason::failedToEncodeInput(), error.clone());
  });
  return Foundation::Data::fromString(text);
}

// Awaits the backend's coordinator and runs `perform` with it; a failure of
// either is mapped by `mapBackendSendError`.
template <class Perform>
auto performSendMappingError(std::shared_ptr<BackendHandle> backend, Perform perform)
    -> std::invoke_result_t<Perform&, std::shared_ptr<CoordinatorInterface>> {
  Foundation::AnyError failure;
  try {
    auto coordinator = co_await backend->coordinator();
    co_return co_await perform(std::move(coordinator));
  } catch (...) {
    failure = Foundation::currentError();
  }
  throw mapBackendSendError(failure);
}

// The reply's data decoded as `Output`; `failedToDecodeOutput` with the
// decoder's error.
template <class Output>
Output decodeReply(const Foundation::Data& data) {
  try {
    return JSON::decoder().decode<Output>(std::string(data.begin(), data.end()));
  } catch (...) {
    throw BackendRequestError(IPCErrorReason::failedToDecodeOutput(), Foundation::currentError());
  }
}

// Sends `input` and decodes the reply. The input is encoded first: an
// input that does not encode fails with `failedToEncodeInput` before the
// coordinator is awaited.
template <class Output, class Input>
Async<Output> send(std::shared_ptr<BackendHandle> backend, std::string method, Input input,
                   std::optional<double> timeout = std::nullopt) {
  auto data = node_backend::encodeRequestData(input);
  auto response = co_await performSendMappingError(
      std::move(backend), [&](std::shared_ptr<CoordinatorInterface> coordinator) -> Async<CoordinatorSendResponse> {
        co_return co_await coordinator->send(std::nullopt, method, std::move(data), coordinatorTimeout(timeout),
                                             std::nullopt);
      });
  co_return decodeReply<Output>(response.data);
}

// Sends `input` and returns the reply whole. The coordinator is awaited
// first; an input that does not encode is then a failure of the send
// ("Unexpected internal error" after the record).
template <class Input>
Async<CoordinatorSendResponse> sendWithoutDecoding(std::shared_ptr<BackendHandle> backend, std::string method,
                                                   Input input, std::optional<double> timeout = std::nullopt) {
  co_return co_await performSendMappingError(
      std::move(backend), [&](std::shared_ptr<CoordinatorInterface> coordinator) -> Async<CoordinatorSendResponse> {
        auto data = node_backend::encodeRequestData(input);
        co_return co_await coordinator->send(std::nullopt, method, std::move(data), coordinatorTimeout(timeout),
                                             std::nullopt);
      });
}

// A page's request: its bytes as they came, with its trace; the reply whole.
Async<CoordinatorSendResponse> sendPageRequest(std::shared_ptr<BackendHandle> backend, std::string method,
                                               Foundation::Data data, std::optional<double> timeout,
                                               std::optional<SentryTrace> trace);

}  // namespace tolvane::node_backend
