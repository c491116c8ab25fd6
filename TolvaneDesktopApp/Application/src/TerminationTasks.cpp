#include "TolvaneDesktopApp/Application/TerminationTasks.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// The records of the backend shutdown name the launch's backend start, where
// the task is registered.
Log::SourceCodeLocation inStartBackend(Log::SourceCodeLocation location) {
  location.function = "startBackend(startupTracer:)";
  return location;
}

// Resumes one waiter once: on the first `fire`, or at once when it is
// installed after a `fire`. Any thread.
class OneShotWake {
 public:
  void install(Continuation<void> continuation) {
    {
      std::lock_guard lock(mutex_);
      if (!fired_) {
        continuation_.emplace(std::move(continuation));
        return;
      }
    }
    continuation.resume();
  }
  void fire() {
    std::optional<Continuation<void>> continuation;
    {
      std::lock_guard lock(mutex_);
      if (fired_) return;
      fired_ = true;
      continuation.swap(continuation_);
    }
    if (continuation) continuation->resume();
  }

 private:
  // Guards only the move of the continuation in and out.
  std::mutex mutex_;
  bool fired_ = false;
  std::optional<Continuation<void>> continuation_;
};

}  // namespace

ApplicationTerminationCoordinator::TerminationTask menuBarCleanUpTerminationTask(
    std::function<Async<void>()> cleanUpMenuBarForTermination) {
  return [cleanUp = std::move(cleanUpMenuBarForTermination)]() -> Async<void> {
    MainActor::preconditionIsolated();
    co_await cleanUp();
  };
}

Async<std::shared_ptr<CoordinatorInterface>> coordinatorUnlessCancelled(
    Task<std::shared_ptr<CoordinatorInterface>> task) {
  if (!task.isFinished()) {
    auto wake = std::make_shared<OneShotWake>();
    auto state = task.state();
    auto onCancel = [wake] { wake->fire(); };
    auto wait = [wake, state]() -> Async<void> {
      auto body = [wake, state](Continuation<void> continuation) {
        // Copied out of the waiting frame first: the waiter may go on once
        // the continuation is installed.
        auto waking = wake;
        auto waited = state;
        waking->install(std::move(continuation));
        // Kept by a task that never ends, this holds only the spent wake.
        waited->whenFinished([waking] { waking->fire(); });
      };
      co_await withCheckedContinuation<void>("coordinatorUnlessCancelled(_:)", std::move(body));
    };
    co_await withTaskCancellationHandler(std::move(wait), std::move(onCancel));
    if (!task.isFinished()) throw Foundation::CancellationError();
  }
  co_return co_await task.value();
}

ApplicationTerminationCoordinator::TerminationTask backendShutdownTerminationTask(
    std::shared_ptr<NodeBackend> backend) {
  return [backend = std::move(backend)]() -> Async<void> {
    Log::logger::info(Log::Domains::App{}, "Will shutdown backend", nullptr, false,
                      inStartBackend(Log::SourceCodeLocation::current()));
    try {
      // Made before it is awaited: g++ 12 frees temporaries passed to an
      // awaited coroutine too early.
      auto waiting = coordinatorUnlessCancelled(backend->coordinatorTask());
      auto coordinator = co_await std::move(waiting);
      co_await coordinator->stop();
      Log::logger::info(Log::Domains::App{}, "Did shutdown backend", nullptr, false,
                        inStartBackend(Log::SourceCodeLocation::current()));
    } catch (...) {
      Log::logger::error(Log::Domains::App{}, "Failed to shut down backend", Foundation::currentError(), std::nullopt,
                         inStartBackend(Log::SourceCodeLocation::current()));
    }
  };
}

}  // namespace tolvane
