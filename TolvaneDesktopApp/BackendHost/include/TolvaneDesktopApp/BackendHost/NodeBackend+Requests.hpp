#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Foundation/Data.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"
#include "TolvaneHostShared/HostRecords.hpp"

// The backend host's three ways to send to the backend, all on the one
// backend send of the request dispatch (`BackendSend.hpp`): the same input
// encoding, time-out rule, failure mapping and reply decoding. Each
// operation owns its arguments (the handle shared, the input copied), so the
// caller's objects may go before it runs. Every failure reaches the caller
// as an `IPCError`. No state: any task may send, many at once; the steps
// that run "on the caller's isolation" run on the shared pool.
namespace tolvane::node_backend {

using BackendRequestError = IPCError;

// Sends `input` and decodes the reply. The input is encoded first: an
// input that does not encode fails with `failedToEncodeInput` before the
// coordinator is awaited.
template <class Output, class Input>
Async<Output> send(std::shared_ptr<BackendHandle> backend, std::string method, Input input,
                   std::optional<double> timeout = std::nullopt) {
  auto sending =
      sendToBackend<Output>(std::move(backend), CallerIsolation(), std::move(method), std::move(input), timeout);
  co_return co_await std::move(sending);
}

// Sends `input` and returns the reply whole. The coordinator is awaited
// first; an input that does not encode is then a failure of the send
// ("Unexpected internal error" after the record).
template <class Input>
Async<CoordinatorSendResponse> sendWithoutDecoding(std::shared_ptr<BackendHandle> backend, std::string method,
                                                   Input input, std::optional<double> timeout = std::nullopt) {
  auto encodeAndSend = [method = std::move(method), input = std::move(input),
                        timeout](std::shared_ptr<CoordinatorInterface> coordinator) -> Async<CoordinatorSendResponse> {
    auto data = encodeRequestData(input);
    auto sending = detail::sendOnPool(std::move(coordinator), method, std::move(data), coordinatorTimeout(timeout));
    co_return co_await std::move(sending);
  };
  // NOLINTNEXTLINE(bugprone-use-after-move): clang 14 counts a co_await as a use of every parameter.
  auto sending = performSendMappingError(std::move(backend), CallerIsolation(), std::move(encodeAndSend));
  co_return co_await std::move(sending);
}

// A page's request: its bytes as they came, with its trace; the reply whole.
Async<CoordinatorSendResponse> sendPageRequest(std::shared_ptr<BackendHandle> backend, std::string method,
                                               Foundation::Data data, std::optional<double> timeout,
                                               std::optional<SentryTrace> trace);

}  // namespace tolvane::node_backend
