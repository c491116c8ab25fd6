#include "TolvaneDesktopApp/BackendHost/NodeBackend+Requests.hpp"

namespace tolvane::node_backend {

Async<CoordinatorSendResponse> sendPageRequest(std::shared_ptr<BackendHandle> backend, std::string method,
                                               Foundation::Data data, std::optional<double> timeout,
                                               std::optional<SentryTrace> trace) {
  auto send = [method = std::move(method), data = std::move(data), timeout, trace = std::move(trace)](
                  std::shared_ptr<CoordinatorInterface> coordinator) -> Async<CoordinatorSendResponse> {
    auto sending = detail::sendOnPool(std::move(coordinator), method, data, coordinatorTimeout(timeout), trace);
    co_return co_await std::move(sending);
  };
  auto sending = performSendMappingError(std::move(backend), CallerIsolation(), std::move(send));
  co_return co_await std::move(sending);
}

}  // namespace tolvane::node_backend
