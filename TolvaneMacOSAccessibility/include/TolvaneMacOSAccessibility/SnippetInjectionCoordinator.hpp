#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/Metadata.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::MacOSAccessibility {

class PasteboardRestoreScheduler;

// What snippet injection runs on: `continuous` for every pause and
// time-out, `uptime` (the system's uptime, the suspending clock) for the
// reply's duration, and the scheduler that puts the user's clipboard back
// (the process's when none). The process's own by default; virtual in tests.
struct SnippetInjectionEnvironment {
  std::shared_ptr<const Clock> continuous = continuousClock();
  std::shared_ptr<const Clock> uptime = suspendingClock();
  std::shared_ptr<PasteboardRestoreScheduler> restoreScheduler;
  // Posts a shortcut's events to a process (`Keyboard::Shortcut::virtualize`
  // when empty); tests make one layout fail.
  std::function<void(const Keyboard::Shortcut&, pid_t, const ApplicationServices::CGEventSourceRef&,
                     Foundation::CGPoint)>
      virtualize;
};

// The one process-wide queue of snippet injections: every start request of
// every session is filed under its operation id and runs after the one
// before it has replied, so only one injection touches the target
// applications at a time. Cancellation is a flag that the running
// injection reads at fixed points; nothing else stops it.
//
// Main actor: every member, the operations' tasks and their executors run
// there. `shared()` is made on first use and never released; tests may make
// their own. An operation's task holds the coordinator and the operation
// weakly and its predecessor's task strongly.
class SnippetInjectionCoordinator : public std::enable_shared_from_this<SnippetInjectionCoordinator> {
 public:
  using Reply = std::function<void(XPC::InjectSnippet)>;

  // One start request, from its filing to its reply.
  class Operation {
   public:
    Operation(XPC::Accessibility::Request::StartSnippetInjection request, std::optional<::XPC::XPCSession> session,
              Reply reply)
        : request(std::move(request)), session(std::move(session)), reply(std::move(reply)) {}

    const XPC::Accessibility::Request::StartSnippetInjection request;
    // Held for the operation's lifetime, not otherwise used.
    const std::optional<::XPC::XPCSession> session;
    // Answers the received message.
    const Reply reply;
    // Set at enqueue.
    std::optional<Task<void>> task;
    // Only ever changes to true.
    bool cancelRequested = false;
  };

  static std::shared_ptr<SnippetInjectionCoordinator> make(SnippetInjectionEnvironment environment = {});
  // The process's coordinator.
  static SnippetInjectionCoordinator& shared();

  // Files the operation and starts its task behind the one enqueued last.
  void enqueue(XPC::Accessibility::Request::StartSnippetInjection request, std::optional<::XPC::XPCSession> session,
               Reply reply);
  // Flags the filed operation `operationId`; an id not filed is ignored.
  void cancel(const std::string& operationId);
  // Flags every filed operation, queued or running.
  void cancelAll();
  // Gives the user's clipboard back at once if an injection borrowed it
  // (the environment's restore scheduler, else the process's): the
  // process is about to exit, and neither a scheduled restore nor a
  // running injection would get to it.
  void restoreBorrowedPasteboard();

  // The operations filed now (tests).
  std::size_t filedOperationCount() const { return operations_.size(); }
  // Replaces the environment of the runs that begin from now on (tests share the
  // process's coordinator with a virtual time of their own).
  void setEnvironmentForTesting(SnippetInjectionEnvironment environment) { environment_ = std::move(environment); }
  const SnippetInjectionEnvironment& environment() const { return environment_; }

  // Writes the finish record of one operation: "Snippet injection
  // finished", ten metadata keys, thirteen unless it plainly succeeded.
  static void log(const XPC::InjectSnippet& response, const std::string& operationId);
  // The finish record's metadata, in its order.
  static Log::Metadata finishMetadata(const XPC::InjectSnippet& response, const std::string& operationId);

 private:
  explicit SnippetInjectionCoordinator(SnippetInjectionEnvironment environment)
      : environment_(std::move(environment)) {}

  Async<void> run(std::shared_ptr<Operation> operation);

  SnippetInjectionEnvironment environment_;
  std::map<std::string, std::shared_ptr<Operation>> operations_;
  std::optional<Task<void>> queueTail_;
};

}  // namespace tolvane::MacOSAccessibility
