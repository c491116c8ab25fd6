#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneDesktopApp/RequestDispatch/CallerIsolation.hpp"
#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneIPC/IPCErrorReason.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/UnderlyingError.hpp"

namespace tolvane {

using IPCError = UnderlyingError<IPCErrorReason>;

// The backend send of one typed request: encode the input, wait for the
// backend's coordinator, send through it, decode the reply. Every failure
// leaves as an `IPCError`. No step is retried, and none looks at the
// caller's cancellation.

// Returns the bytes the shared IPC encoder writes for `input` (an absent
// input is the four bytes "null"). Throws `failedToEncodeInput` with the
// encoder's error as underlying error; logs nothing.
template <class Input>
Foundation::Data encodeRequestData(const Input& input) {
  try {
    return Foundation::Data::fromString(JSON::encoder().encode(input));
  } catch (...) {
    throw IPCError(IPCErrorReason::failedToEncodeInput(), Foundation::currentError());
  }
}

// Returns the error that a failure of the backend boundary becomes. A
// `SendError` of the core library maps by its case, with itself as
// underlying error, and is not logged. Anything else (a failed start-up of
// the coordinator, an error of the binding layer, an input that could not be
// encoded in the shape without reply) is logged once at error level in the
// IPC domain, "Failed to send request to backend", submitted as a
// crash-report event, and reaches the sender as "Unexpected internal error",
// code 0, with no underlying error.
IPCError mapBackendSendError(const Foundation::AnyError& error);

// The timeout handed to the coordinator: plus or minus infinity becomes 0;
// anything else, absent or NaN included, passes unchanged (the library
// refuses a NaN, which reaches the caller as an unexpected error).
std::optional<double> coordinatorTimeout(std::optional<double> timeout);

// Waits for `backend`'s coordinator and runs `perform` with it (a callable
// taking the coordinator and returning an `Async<R>`); returns what it
// returns. A failure of the wait or of `perform` is mapped by
// `mapBackendSendError` on the caller's isolation and thrown. Only
// `IPCError` leaves it.
template <class F>
auto performSendMappingError(std::shared_ptr<BackendHandle> backend, CallerIsolation isolation, F perform)
    -> Async<typename std::invoke_result_t<F&, std::shared_ptr<CoordinatorInterface>>::value_type> {
  using R = typename std::invoke_result_t<F&, std::shared_ptr<CoordinatorInterface>>::value_type;
  Foundation::AnyError failure;
  try {
    auto waiting = backend->coordinator();
    auto coordinator = co_await std::move(waiting);
    auto performing = perform(std::move(coordinator));
    if constexpr (std::is_void_v<R>) {
      co_await std::move(performing);
      co_return;
    } else {
      co_return co_await std::move(performing);
    }
  } catch (...) {
    failure = Foundation::currentError();
  }
  auto mapping = [failure]() -> Async<IPCError> { co_return mapBackendSendError(failure); };
  auto mapped = co_await onIsolation(isolation, std::move(mapping));
  throw mapped;
}

namespace detail {

// Runs the coordinator's send on the shared pool, where the library
// completes it; the awaiting coroutine resumes on its own executor. Only a
// page's request carries a trace.
Async<CoordinatorSendResponse> sendOnPool(std::shared_ptr<CoordinatorInterface> coordinator, std::string method,
                                          Foundation::Data data, std::optional<double> timeout,
                                          std::optional<SentryTrace> trace = std::nullopt);

// Decodes one `Output` from the reply's bytes; throws `failedToDecodeOutput`
// with the decoder's error as underlying error.
template <class Output>
Output decodeReply(const Foundation::Data& data) {
  try {
    return JSON::decoder().decode<Output>(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  } catch (...) {
    throw IPCError(IPCErrorReason::failedToDecodeOutput(), Foundation::currentError());
  }
}

}  // namespace detail

// Sends `method` with `input` to the backend and returns the reply decoded
// as `Output`; with `Output` void, returns once the backend has answered and
// drops the reply unread. The two shapes order their steps differently:
//
// - With a reply, the input is encoded first, on the caller's executor; an
//   input that cannot be encoded fails at once with `failedToEncodeInput`,
//   never waiting for the coordinator. Then the boundary waits for the
//   coordinator and sends; the reply is decoded on the caller's isolation.
// - Without a reply, the boundary waits for the coordinator first; the
//   input is encoded on the caller's isolation inside the boundary, so an
//   input that cannot be encoded is a logged "Unexpected internal error".
//
// The send itself runs on the shared pool. Only `IPCError` leaves it.
template <class Output, class Input>
Async<Output> sendToBackend(std::shared_ptr<BackendHandle> backend, CallerIsolation isolation, std::string method,
                            Input input, std::optional<double> timeout = std::nullopt) {
  const auto coordinatorTimeoutSeconds = coordinatorTimeout(timeout);
  if constexpr (!std::is_void_v<Output>) {
    auto data = encodeRequestData(input);
    auto send = [method = std::move(method), data = std::move(data), coordinatorTimeoutSeconds](
                    std::shared_ptr<CoordinatorInterface> coordinator) -> Async<CoordinatorSendResponse> {
      auto sending = detail::sendOnPool(std::move(coordinator), method, data, coordinatorTimeoutSeconds);
      co_return co_await std::move(sending);
    };
    // NOLINTNEXTLINE(bugprone-use-after-move): clang 14 counts a co_await as a use of every parameter.
    auto response = co_await performSendMappingError(std::move(backend), isolation, std::move(send));
    auto decode = [data = std::move(response.data)]() -> Async<Output> { co_return detail::decodeReply<Output>(data); };
    co_return co_await onIsolation(isolation, std::move(decode));
  } else {
    auto encodeAndSend = [isolation, method = std::move(method), input = std::move(input),
                          coordinatorTimeoutSeconds](std::shared_ptr<CoordinatorInterface> coordinator) -> Async<void> {
      auto encode = [&input]() -> Async<Foundation::Data> { co_return encodeRequestData(input); };
      auto data = co_await onIsolation(isolation, std::move(encode));
      auto sending = detail::sendOnPool(std::move(coordinator), method, std::move(data), coordinatorTimeoutSeconds);
      co_await std::move(sending);
    };
    // The reply is dropped unread; the caller resumes on its own executor.
    co_await performSendMappingError(std::move(backend), isolation, std::move(encodeAndSend));
  }
}

}  // namespace tolvane
