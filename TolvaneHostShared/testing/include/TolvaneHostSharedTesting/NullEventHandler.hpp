#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TolvaneHostShared/CallbackInterfaces.hpp"

namespace tolvane::testing {

// An event handler that ignores every event and answers every backend
// request with `MethodNotImplemented`, as a host that serves nothing would.
// For tests and benchmarks that drive the coordinator and need no events.
class NullEventHandler : public EventHandler {
 public:
  void onBackendLog(LogLevel level, std::string message) override;
  void onBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) override;
  void onFailure() override;
  Async<Foundation::Data> onRequest(std::string uuid, std::string method, InboundRequestDestination destination,
                                    Foundation::Data data) override;
  void onNotification(std::string method, Foundation::Data data, std::vector<std::string> destinations) override;
};

}  // namespace tolvane::testing
