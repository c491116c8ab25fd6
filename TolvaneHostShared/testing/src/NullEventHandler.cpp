/*
 * Ignores logs, failures and notifications, and answers each request with a MethodNotImplemented
 * error that names the method and its destination.
 */
#include "TolvaneHostSharedTesting/NullEventHandler.hpp"

#include "TolvaneHostShared/HostErrors.hpp"

namespace tolvane::testing {

void NullEventHandler::onBackendLog(LogLevel, std::string) {}

void NullEventHandler::onBackendPerformanceLog(std::string, std::optional<std::string>) {}

void NullEventHandler::onFailure() {}

Async<Foundation::Data> NullEventHandler::onRequest(std::string, std::string method,
                                                    InboundRequestDestination destination, Foundation::Data) {
  throw RequestError(RequestError::MethodNotImplemented{method, destination});
  // Makes this function a coroutine, so the throw ends the returned Async instead of escaping from
  // the call.
  co_return Foundation::Data{};
}

void NullEventHandler::onNotification(std::string, Foundation::Data, std::vector<std::string>) {}

}  // namespace tolvane::testing
