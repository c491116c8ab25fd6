// The two callback interfaces through which the core library calls the
// application, and the proxies for objects that implement them inside the
// library. The library calls on threads of its own, possibly several at once:
// implementations must be safe under concurrent calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Data.hpp"
#include "TolvaneHostShared/HostObject.hpp"
#include "TolvaneHostShared/HostRecords.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// What the coordinator reports: the backend's log and performance lines, an
// unrecoverable failure, requests addressed to the application or a page,
// and notifications.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void onBackendLog(LogLevel level, std::string message) = 0;
  virtual void onBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) = 0;
  virtual void onFailure() = 0;
  // Returns the reply's payload; may throw RequestError. Runs in a runtime
  // task of its own on the shared pool. The library cancels that task when it
  // no longer needs the reply (`CurrentTask::isCancelled()`,
  // `withTaskCancellationHandler`); cancellation is cooperative, and whatever
  // the method ends with still goes back to the library.
  virtual Async<Foundation::Data> onRequest(std::string uuid, std::string method, InboundRequestDestination destination,
                                            Foundation::Data data) = 0;
  virtual void onNotification(std::string method, Foundation::Data data, std::vector<std::string> destinations) = 0;
};

// The core library's own log lines and panics.
class LogHandler {
 public:
  virtual ~LogHandler() = default;
  virtual void onLog(LogLevel level, std::string message) = 0;
  virtual void onPanic(std::string message) = 0;
};

struct EventHandlerEntries {
  static auto clone(const HostFunctions& f) { return f.eventHandlerClone; }
  static auto free(const HostFunctions& f) { return f.eventHandlerFree; }
};
struct LogHandlerEntries {
  static auto clone(const HostFunctions& f) { return f.logHandlerClone; }
  static auto free(const HostFunctions& f) { return f.logHandlerFree; }
};

// An event handler implemented inside the library. Every method but
// onRequest is infallible: a failure stops the program.
class EventHandlerImpl : public EventHandler, public HostObject<EventHandlerEntries> {
 public:
  using HostObject::HostObject;
  void onBackendLog(LogLevel level, std::string message) override;
  void onBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) override;
  void onFailure() override;
  Async<Foundation::Data> onRequest(std::string uuid, std::string method, InboundRequestDestination destination,
                                    Foundation::Data data) override;
  void onNotification(std::string method, Foundation::Data data, std::vector<std::string> destinations) override;
};

class LogHandlerImpl : public LogHandler, public HostObject<LogHandlerEntries> {
 public:
  using HostObject::HostObject;
  void onLog(LogLevel level, std::string message) override;
  void onPanic(std::string message) override;
};

// Passing a handler to the library: a proxy passes a clone of its library
// handle; an application object is kept in its handle map under a new odd
// handle until the library frees it.
std::uint64_t lowerEventHandler(const std::shared_ptr<EventHandler>& handler);
std::uint64_t lowerLogHandler(const std::shared_ptr<LogHandler>& handler);

// Taking a handler from the library: an even handle becomes a proxy; an odd
// one leaves its map (a handle not there stops the program).
std::shared_ptr<EventHandler> liftEventHandler(std::uint64_t handle);
std::shared_ptr<LogHandler> liftLogHandler(std::uint64_t handle);

// Counts of application objects the library still holds (for tests).
std::size_t liveEventHandlerHandles();
std::size_t liveLogHandlerHandles();

}  // namespace tolvane
