#include "TolvaneDesktopApp/BackendHost/NodeBackend+Requests.hpp"

namespace tolvane::node_backend {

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
