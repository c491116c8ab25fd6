/*
 * Turns a quit request into an asynchronous run of tasks on the main actor. The first accepted
 * request is answered with cancel and starts the registered tasks under one time limit; when the
 * run ends, the state moves to terminating and terminate is called again, and that request is
 * answered with now. Waiters stored by terminateAndWaitForCompletion are resumed just before that
 * last answer. A Dock quit while activation tokens exist closes the windows instead and leaves the
 * state at running. State, tasks and waiters have no lock, as the methods that touch them run on
 * the main actor.
 */
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator+Dock.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

using State = ApplicationTerminationCoordinator::State;
using Reply = AppKit::NSApplicationTerminateReply;

constexpr RawTextTable<State, 3> kStates{{{
    {State::running, "running"},
    {State::terminationStarted, "terminationStarted"},
    {State::terminating, "terminating"},
}}};
// A new state has to be added here and to kStates, whose size is written out.
constexpr State kAllStates[] = {State::running, State::terminationStarted, State::terminating};

// The whole run of tasks, not each task.
constexpr Duration kTerminationTimeLimit = std::chrono::seconds(10);

// The backend host's view of the coordinator.
class CoordinatorNormalTermination final : public NormalTermination {
 public:
  explicit CoordinatorNormalTermination(std::shared_ptr<ApplicationTerminationCoordinator> coordinator,
                                        std::function<void()> terminate)
      : coordinator_(std::move(coordinator)), terminate_(std::move(terminate)) {}

  void terminate() override {
    MainActor::preconditionIsolated();
    terminate_();
  }
  // Goes through state(), so it too has to be called on the main actor. True from the first
  // accepted quit on, as the state does not go back to running.
  bool hasTerminationStarted() const override { return coordinator_->state() != State::running; }

 private:
  std::shared_ptr<ApplicationTerminationCoordinator> coordinator_;
  std::function<void()> terminate_;
};

// An empty error gives a null pointer, for which the cast yields null, so it does not count as a
// cancellation.
bool isCancellationError(const Foundation::AnyError& error) {
  return dynamic_cast<const Foundation::CancellationError*>(error.get()) != nullptr;
}

void logFailedToPerformTasks(const Foundation::AnyError& error) {
  auto text = error ? error->debugDescription() : std::string();
  Log::logger::error(Log::Domains::App{}, "Termination coordinator failed to perform tasks", nullptr, std::nullopt,
                     [&text](Log::MessageEvent& event) { event.metadata().set("Error", Log::MetadataValue(text)); });
}

}  // namespace

std::string_view rawValue(ApplicationTerminationCoordinator::State state) { return kStates.text(state); }

template <>
std::optional<ApplicationTerminationCoordinator::State> fromRawValue<ApplicationTerminationCoordinator::State>(
    std::string_view rawValue) {
  return kStates.find(rawValue);
}

template <>
std::span<const ApplicationTerminationCoordinator::State> allCases<ApplicationTerminationCoordinator::State>() {
  return kAllStates;
}

std::shared_ptr<ApplicationTerminationCoordinator> ApplicationTerminationCoordinator::make(Environment environment) {
  // A missing required closure stops the process here, when the coordinator is made, rather than
  // in the middle of a quit. isQuitFromDock and clock may be left empty and get defaults below.
  if (!environment.terminate || !environment.hasActivationTokens || !environment.closeAllWindows) {
    Foundation::fatalError("The termination coordinator needs terminate, hasActivationTokens and closeAllWindows");
  }
  if (!environment.isQuitFromDock) {
    environment.isQuitFromDock = [] {
      return isQuitFromDock(Foundation::NSAppleEventManager::shared(),
                            [](pid_t pid) { return AppKit::NSWorkspace::shared().runningApplication(pid); });
    };
  }
  if (!environment.clock) environment.clock = continuousClock();
  return std::shared_ptr<ApplicationTerminationCoordinator>(
      new ApplicationTerminationCoordinator(std::move(environment)));
}

ApplicationTerminationCoordinator::ApplicationTerminationCoordinator(Environment environment)
    : environment_(std::move(environment)) {}

// Answers at once without waiting: longer work goes to main actor tasks, and the answer stays
// cancel until the run of tasks has ended.
AppKit::NSApplicationTerminateReply ApplicationTerminationCoordinator::handleShouldTerminate() {
  MainActor::preconditionIsolated();
  std::string stateText(rawValue(state_));
  Log::logger::debug(Log::Domains::App{}, "Application should terminate", nullptr, false,
                     [&stateText](Log::MessageEvent& event) {
                       event.metadata().set("Termination coordinate state", Log::MetadataValue(stateText));
                     });
  switch (state_) {
    case State::running: {
      // The Dock's quit while its icon shows only closes the windows; the
      // cheap test first.
      if (environment_.hasActivationTokens() && environment_.isQuitFromDock()) {
        // The state stays at running, so a later quit is judged afresh.
        Log::logger::info(Log::Domains::App{},
                          "Intercepted app termination while dock icon is visible, closing windows instead");
        // Ends when the windows are closed; nothing else stops it.
        auto closeAllWindows = environment_.closeAllWindows;
        MainActor::startTask([closeAllWindows]() -> Async<void> { co_await closeAllWindows(); });
        return Reply::cancel;
      }
      // Set before the task starts, so that a second quit during the run finds terminationStarted
      // and does not start the tasks again.
      state_ = State::terminationStarted;
      // Ends in the terminate it sends; it holds the coordinator, which
      // lives as long as the process anyway.
      auto self = shared_from_this();
      MainActor::startTask([self]() -> Async<void> {
        co_await self->performTerminationTasks();
        // Has to come before terminate(), which leads back into handleShouldTerminate: in the
        // state terminationStarted that request would be cancelled and the application would stay
        // open.
        self->state_ = State::terminating;
        self->environment_.terminate();
      });
      return Reply::cancel;
    }
    case State::terminationStarted:
      return Reply::cancel;
    case State::terminating: {
      // The list is emptied before the waiters are resumed, so a waiter that registers again
      // cannot change the vector being walked, and none is resumed twice.
      auto waiters = std::exchange(continuations_, {});
      for (const auto& waiter : waiters) waiter.resume();
      return Reply::now;
    }
  }
  return Reply::cancel;
}

// Failures and the time limit end in the log and are not rethrown, so the caller goes on to
// terminate whatever the tasks did.
Async<void> ApplicationTerminationCoordinator::performTerminationTasks() {
  MainActor::preconditionIsolated();
  Log::logger::info(Log::Domains::App{}, "Termination coordinator will perform tasks");
  auto self = shared_from_this();
  auto operation = [self]() -> Async<void> {
    MainActor::preconditionIsolated();
    // Read once: a task registered from now on is not run.
    auto tasks = self->tasks_;
    // The walk is over the copy: an appendTask made while a task is suspended cannot invalidate
    // it.
    for (const auto& task : tasks) {
      // Each task is awaited before the next begins; past the time limit
      // they are still called, in a cancelled context.
      try {
        co_await task();
      } catch (...) {
        // Caught for each task, so that one failure does not keep the later tasks from running.
        auto error = Foundation::currentError();
        // A task may honour the cancellation of the run by throwing it.
        if (!(isCancellationError(error) && CurrentTask::isCancelled())) logFailedToPerformTasks(error);
      }
    }
  };
  auto clock = environment_.clock;
  try {
    co_await withTaskTimeout(kTerminationTimeLimit, std::nullopt, clock, std::move(operation));
    Log::logger::info(Log::Domains::App{}, "Termination coordinator did perform tasks");
  } catch (const TimeoutError&) {
    Log::logger::error(Log::Domains::App{}, "Termination coordinator timed out waiting for tasks");
  } catch (...) {
    logFailedToPerformTasks(Foundation::currentError());
  }
}

Async<void> ApplicationTerminationCoordinator::terminateAndWaitForCompletion() {
  MainActor::preconditionIsolated();
  auto remembered = state_;
  auto self = shared_from_this();
  auto body = [self, remembered](Continuation<void> continuation) {
    // Copied out of the waiting frame first: the waiter may go on once its
    // continuation is stored.
    auto coordinator = self;
    // Stored before terminate is called, so that the request answered with now finds the waiter in
    // the list.
    coordinator->continuations_.push_back(std::move(continuation));
    // A run already under way ends in a terminate of its own.
    if (remembered == State::running) coordinator->environment_.terminate();
  };
  co_await withCheckedContinuation<void>("terminateAndWaitForCompletion()", std::move(body));
}

ApplicationTerminationCoordinator::State ApplicationTerminationCoordinator::state() const {
  MainActor::preconditionIsolated();
  return state_;
}

// The span looks into tasks_ itself. A later appendTask may move the elements, so do not keep it
// across one.
std::span<const ApplicationTerminationCoordinator::TerminationTask> ApplicationTerminationCoordinator::tasks() const {
  MainActor::preconditionIsolated();
  return tasks_;
}

void ApplicationTerminationCoordinator::appendTask(TerminationTask task) {
  MainActor::preconditionIsolated();
  tasks_.push_back(std::move(task));
}

// The returned object shares ownership of the coordinator and holds its own copy of the terminate
// closure.
std::shared_ptr<NormalTermination> ApplicationTerminationCoordinator::normalTermination() {
  MainActor::preconditionIsolated();
  return std::make_shared<CoordinatorNormalTermination>(shared_from_this(), environment_.terminate);
}

}  // namespace tolvane
