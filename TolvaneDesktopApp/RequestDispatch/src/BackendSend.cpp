#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <variant>

#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneIPC/Log+IPC.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// The reason of each `SendError` case without payload, by the case's number
// among them: Timeout, ProcessTerminated, FailedToSerialize,
// FailedToDeserialize, InvalidJsonData, InternalCommunicationError.
IPCErrorReason reasonOf(const SendError& error) {
  return std::visit(
      [](const auto& value) -> IPCErrorReason {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, SendError::RequestError>) {
          return IPCErrorReason::serverError(value.message, 0);
        } else if constexpr (std::is_same_v<Case, SendError::Timeout>) {
          return IPCErrorReason::requestTimedOut();
        } else if constexpr (std::is_same_v<Case, SendError::ProcessTerminated>) {
          return IPCErrorReason::backendNotRunning();
        } else if constexpr (std::is_same_v<Case, SendError::FailedToSerialize> ||
                             std::is_same_v<Case, SendError::InvalidJsonData>) {
          return IPCErrorReason::failedToEncodeInput();
        } else if constexpr (std::is_same_v<Case, SendError::FailedToDeserialize>) {
          return IPCErrorReason::failedToDecodeOutput();
        } else {
          static_assert(std::is_same_v<Case, SendError::InternalCommunicationError>);
          return IPCErrorReason::failedToSend();
        }
      },
      error.value());
}

}  // namespace

IPCError mapBackendSendError(const Foundation::AnyError& error) {
  if (const auto* sendError = dynamic_cast<const SendError*>(error.get())) {
    return IPCError(reasonOf(*sendError), error);
  }
  Log::logger::error(Log::Domains::IPC{}, "Failed to send request to backend", error, Log::Submission(true));
  return IPCError(IPCErrorReason::serverError("Unexpected internal error", 0));
}

std::optional<double> coordinatorTimeout(std::optional<double> timeout) {
  if (timeout && std::isinf(*timeout)) return 0.0;
  return timeout;
}

namespace detail {

Async<CoordinatorSendResponse> sendOnPool(std::shared_ptr<CoordinatorInterface> coordinator, std::string method,
                                          Foundation::Data data, std::optional<double> timeout,
                                          std::optional<SentryTrace> trace) {
  auto send = [coordinator = std::move(coordinator), method = std::move(method), data = std::move(data), timeout,
               trace = std::move(trace)]() -> Async<CoordinatorSendResponse> {
    auto sending = coordinator->send(std::nullopt, method, data, timeout, trace);
    co_return co_await std::move(sending);
  };
  co_return co_await onIsolation(CallerIsolation(), std::move(send));
}

}  // namespace detail

}  // namespace tolvane
