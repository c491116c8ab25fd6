#include "TolvaneDesktopApp/BackendHost/NodeBackend+Requests.hpp"

#include "TolvaneIPC/Log+IPC.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::node_backend {

IPCErrorReason sendErrorReason(const SendError& error) {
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

BackendRequestError mapSendFailure(const Foundation::AnyError& error) {
  if (const auto* sendError = dynamic_cast<const SendError*>(error.get())) {
    return BackendRequestError(sendErrorReason(*sendError), error);
  }
  Log::logger::error(Log::Domains::IPC{}, "Failed to send request to backend", error, true);
  return BackendRequestError(IPCErrorReason::serverError("Unexpected internal error", 0));
}

std::optional<double> coordinatorTimeout(std::optional<double> timeout) {
  if (timeout && std::isinf(*timeout)) return 0.0;
  return timeout;
}

Async<CoordinatorSendResponse> sendPageRequest(std::shared_ptr<BackendHandle> backend, std::string method,
                                               Foundation::Data data, std::optional<double> timeout,
                                               std::optional<SentryTrace> trace) {
  co_return co_await performSendMappingError(
      std::move(backend), [&](std::shared_ptr<CoordinatorInterface> coordinator) -> Async<CoordinatorSendResponse> {
        co_return co_await coordinator->send(std::nullopt, method, std::move(data), coordinatorTimeout(timeout),
                                             std::move(trace));
      });
}

}  // namespace tolvane::node_backend
