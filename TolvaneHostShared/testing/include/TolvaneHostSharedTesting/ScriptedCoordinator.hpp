#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneHostShared/CallbackInterfaces.hpp"
#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane::testing {

// A coordinator whose answers a test scripts, for tests of the code that
// drives one: per-method replies or errors (a method without a script fails
// with `SendError.RequestError("No reply scripted for <method>")`), replies
// held until the test releases them, start, stop and state outcomes, and a
// record of every send. Inbound events are fired by the test into the event
// handler it was given, as the library would fire them.
//
// Like the library's, a send resumes its awaiter on the awaiter's own
// executor, by a post, also when a held reply is released from the test's
// thread. Thread-safe; the lock is never held while a sender resumes or a
// handler runs. A send still held when the double goes fails with a
// cancellation error.
class ScriptedCoordinator final : public CoordinatorInterface {
 public:
  // One send as the coordinator received it.
  struct Send {
    std::optional<std::string> target;
    std::string method;
    Foundation::Data data;
    std::optional<double> timeout;
    std::optional<SentryTrace> trace;
  };

  explicit ScriptedCoordinator(std::shared_ptr<EventHandler> eventHandler = nullptr);
  ~ScriptedCoordinator() override;

  // Answers every later send of `method` with `data` (and `timings`).
  void setReply(const std::string& method, Foundation::Data data,
                std::optional<CoordinatorResponseTiming> timings = std::nullopt);
  // Fails every later send of `method` with `error`.
  void setError(const std::string& method, Foundation::AnyError error);
  // Holds the sends of `method` until `releaseHeld`; they then get their
  // scripted answer as of the release.
  void holdReplies(const std::string& method);
  // Releases the held sends of `method` in arrival order and stops holding;
  // returns how many were released.
  std::size_t releaseHeld(const std::string& method);
  // The number of sends of `method` waiting for a release.
  std::size_t heldCount(const std::string& method) const;

  // What `start` does: returns, or throws `error` (a `StartError` for the
  // library's own outcomes).
  void setStartError(Foundation::AnyError error);
  // What `stop` returns, or throws when `error` is set.
  void setStopOutcome(TerminationOutcome outcome);
  void setStopError(Foundation::AnyError error);
  // What `getState` returns (stopped at first; `start` makes it running and
  // `stop` stopped unless they fail).
  void setState(CoordinatorState state);

  // The sends received so far, in order.
  std::vector<Send> sends() const;
  // Waits, for real and at most `bound`, until `count` sends have arrived.
  bool waitForSends(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
  std::size_t startCount() const;
  std::size_t stopCount() const;

  // The handler that inbound events go to; may be set after construction.
  void setEventHandler(std::shared_ptr<EventHandler> eventHandler);
  // Fire one inbound event into the handler, on the calling thread.
  void fireBackendLog(LogLevel level, std::string message) const;
  void fireBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) const;
  void fireFailure() const;
  void fireNotification(std::string method, Foundation::Data data, std::vector<std::string> destinations) const;
  // Fires a request in a runtime task of its own on the shared pool, as the
  // library does, and returns that task: its value is the reply's payload,
  // its error the handler's.
  Task<Foundation::Data> fireRequest(std::string uuid, std::string method, InboundRequestDestination destination,
                                     Foundation::Data data) const;

  Async<CoordinatorState> getState() override;
  Async<CoordinatorSendResponse> send(std::optional<std::string> target, std::string method, Foundation::Data data,
                                      std::optional<double> timeout, std::optional<SentryTrace> trace) override;
  Async<void> start() override;
  Async<TerminationOutcome> stop() override;

 private:
  struct Answer {
    std::optional<CoordinatorSendResponse> reply;
    Foundation::AnyError error;
  };
  Answer answerFor(const std::string& method) const;  // under mutex_
  std::shared_ptr<EventHandler> handler() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable sendArrived_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::vector<Continuation<void>>> held_;
  std::vector<std::string> holding_;
  std::vector<Send> sends_;
  Foundation::AnyError startError_;
  Foundation::AnyError stopError_;
  TerminationOutcome stopOutcome_{0, true};
  CoordinatorState state_ = CoordinatorState::stopped;
  std::size_t starts_ = 0;
  std::size_t stops_ = 0;
  std::shared_ptr<EventHandler> eventHandler_;
};

}  // namespace tolvane::testing
