#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TolvaneHostShared/CallbackInterfaces.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneHostShared/HostObject.hpp"
#include "TolvaneHostShared/HostRecords.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

struct CoordinatorEntries {
  static auto clone(const HostFunctions& f) { return f.coordinatorClone; }
  static auto free(const HostFunctions& f) { return f.coordinatorFree; }
};

// What the application asks of a coordinator: the library's own below, and
// scripted doubles in tests of the code that drives it. The operations and
// their errors are `Coordinator`'s.
class CoordinatorInterface {
 public:
  CoordinatorInterface() = default;
  CoordinatorInterface(const CoordinatorInterface&) = delete;
  CoordinatorInterface& operator=(const CoordinatorInterface&) = delete;
  virtual ~CoordinatorInterface() = default;

  virtual Async<CoordinatorState> getState() = 0;
  virtual Async<CoordinatorSendResponse> send(std::optional<std::string> target, std::string method,
                                              Foundation::Data data, std::optional<double> timeout,
                                              std::optional<SentryTrace> trace) = 0;
  virtual Async<void> start() = 0;
  virtual Async<TerminationOutcome> stop() = 0;
};

// The application's handle on the core library's coordinator, which starts,
// watches and stops the backend and carries requests to it. Its operations
// may be awaited from any task or coroutine on any executor, several at once;
// each uses its own clone of the handle and its own future, and resumes on
// the awaiting coroutine's executor. Cancelling the awaiting task does not
// end an operation early: it completes when the library says so. Owned by
// the backend host.
class Coordinator final : public HostObject<CoordinatorEntries>, public CoordinatorInterface {
 public:
  using HostObject::HostObject;

  // Creates the library's coordinator; the library holds the event handler
  // until it frees it. Infallible: a failure stops the program.
  Coordinator(const Config& config, const std::shared_ptr<EventHandler>& eventHandler);

  // Infallible: a failure stops the program.
  Async<CoordinatorState> getState() override;
  // Throws SendError, or a BindingInternalError for a failure of the frame.
  Async<CoordinatorSendResponse> send(std::optional<std::string> target, std::string method, Foundation::Data data,
                                      std::optional<double> timeout, std::optional<SentryTrace> trace) override;
  // Throws StartError.
  Async<void> start() override;
  // Throws StopError.
  Async<TerminationOutcome> stop() override;
};

}  // namespace tolvane
