#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "AppKit/NSApplicationTerminateReply.hpp"
#include "TolvaneDesktopApp/BackendHost/NormalTermination.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

// Decides whether the application may terminate and runs the clean-up that
// other parts registered before it does. The first quit is refused while
// the registered tasks run, one after another in registration order, within
// 10 seconds in all on the continuous clock; then the coordinator sends
// terminate again and that question is answered "now". A quit sent by the
// Dock while the Dock icon is visible only closes the windows.
//
// One per process, owned by the application delegate and shared with the
// tasks it starts (they hold it, never a raw pointer). Confined to the main
// actor: every member checks that it runs there. No locks.
class ApplicationTerminationCoordinator final : public std::enable_shared_from_this<ApplicationTerminationCoordinator> {
 public:
  // Where termination stands. Raw texts "running", "terminationStarted",
  // "terminating".
  enum class State : std::uint8_t {
    // No termination accepted yet.
    running,
    // Termination accepted; the tasks run.
    terminationStarted,
    // The tasks ended (or were given up); the next question is answered now.
    terminating,
  };

  // A clean-up task: runs on the main actor and must return promptly when
  // its task is cancelled, also when it is first called in a cancelled
  // context (the time limit works through cancellation only). It should not
  // throw; one that does is logged and the run goes on with the next task.
  using TerminationTask = std::function<Async<void>()>;

  // The application's side of termination, filled by the application
  // delegate (tests give recording doubles). Every member is called on the
  // main actor.
  struct Environment {
    // Sends `terminate:` with no sender to the shared application, which
    // asks `handleShouldTerminate` again (possibly before it returns).
    std::function<void()> terminate;
    // Whether at least one activation token is held, that is, whether the
    // Dock icon is visible (the activations are not empty).
    std::function<bool()> hasActivationTokens;
    // Whether the Apple event being handled is a quit sent by the Dock;
    // `isQuitFromDock` over the shared event manager and the shared
    // workspace when empty.
    std::function<bool()> isQuitFromDock;
    // Closes every window of the application delegate's window controller.
    std::function<Async<void>()> closeAllWindows;
    // The clock of the time limit; the continuous clock when empty.
    std::shared_ptr<const Clock> clock;
  };

  // Makes the coordinator in the running state with no task and no waiter.
  // Stops the process when `terminate`, `hasActivationTokens` or
  // `closeAllWindows` is missing.
  static std::shared_ptr<ApplicationTerminationCoordinator> make(Environment environment);

  ApplicationTerminationCoordinator(const ApplicationTerminationCoordinator&) = delete;
  ApplicationTerminationCoordinator& operator=(const ApplicationTerminationCoordinator&) = delete;

  // Answers the application's should-terminate question: cancel (a Dock
  // quit with the Dock icon visible, a quit that starts the run of tasks, a
  // quit while they run) or now (once they have run; every waiter of
  // `terminateAndWaitForCompletion` is resumed first). Never later.
  AppKit::NSApplicationTerminateReply handleShouldTerminate();

  // Runs the registered tasks as they were when it starts, one after
  // another, within the time limit. Logs the outcome; never throws. Only the
  // coordinator itself calls it; public for the delegate's tests.
  Async<void> performTerminationTasks();

  // Asks the application to terminate (unless termination has started,
  // whose run ends in a terminate of its own) and returns once it has
  // committed to terminate: just before the final question is answered now.
  Async<void> terminateAndWaitForCompletion();

  State state() const;
  // The registered tasks, in registration order.
  std::span<const TerminationTask> tasks() const;
  // Registers a task at the end of the list. Nothing removes or reorders
  // tasks; a task registered while the tasks run is not run.
  void appendTask(TerminationTask task);

  // The application's normal termination path for the backend host (its
  // failure alert's quit): `terminate()` sends terminate to the application
  // and `hasTerminationStarted()` tells whether the state left running.
  // Main actor.
  std::shared_ptr<NormalTermination> normalTermination();

 private:
  explicit ApplicationTerminationCoordinator(Environment environment);

  Environment environment_;
  State state_ = State::running;
  std::vector<TerminationTask> tasks_;
  std::vector<Continuation<void>> continuations_;
};

// The texts of the states and back.
std::string_view rawValue(ApplicationTerminationCoordinator::State state);
template <>
std::optional<ApplicationTerminationCoordinator::State> fromRawValue<ApplicationTerminationCoordinator::State>(
    std::string_view rawValue);
template <>
std::span<const ApplicationTerminationCoordinator::State> allCases<ApplicationTerminationCoordinator::State>();

}  // namespace tolvane
