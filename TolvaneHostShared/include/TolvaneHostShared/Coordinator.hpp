#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "TolvaneHostShared/CallbackInterfaces.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneHostShared/HostObject.hpp"
#include "TolvaneHostShared/HostRecords.hpp"

namespace tolvane {

struct CoordinatorEntries {
  static auto clone(const HostFunctions& f) { return f.coordinatorClone; }
  static auto free(const HostFunctions& f) { return f.coordinatorFree; }
};

// The application's handle on the core library's coordinator, which starts,
// watches and stops the backend and carries requests to it. Its operations
// may be awaited from any executor, several at once; each uses its own clone
// of the handle and its own future. Owned by the backend host.
class Coordinator : public HostObject<CoordinatorEntries> {
 public:
  using HostObject::HostObject;

  // Creates the library's coordinator; the library holds the event handler
  // until it frees it. Infallible: a failure stops the program.
  Coordinator(const Config& config, const std::shared_ptr<EventHandler>& eventHandler);

  // Infallible: a failure stops the program.
  boost::asio::awaitable<CoordinatorState> getState();
  // Throws SendError, or a BindingInternalError for a failure of the frame.
  boost::asio::awaitable<CoordinatorSendResponse> send(std::optional<std::string> target, std::string method,
                                                       Foundation::Data data, std::optional<double> timeout,
                                                       std::optional<SentryTrace> trace);
  // Throws StartError.
  boost::asio::awaitable<void> start();
  // Throws StopError.
  boost::asio::awaitable<TerminationOutcome> stop();
};

}  // namespace tolvane
