/*
 * Drives the termination coordinator through a recording application and checks the exact sequence
 * of transcript lines it leaves. A quit is first refused while the registered tasks run; the
 * coordinator then sends its own terminate, which is answered "now". Fixture tests register tasks
 * first, then quit, then move the coordinator's clock with runFor, so limits are checked to the
 * millisecond. The Dock tests cover the other path, where a quit closes the windows and leaves the
 * state at running. State shared with the main actor is read inside onMain and carried out through
 * locals captured by reference.
 */
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ApplicationTestSupport.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator+Dock.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using State = ApplicationTerminationCoordinator::State;
using Lines = std::vector<std::string>;
using testing::TerminationFixture;

// The three texts are compared as whole lines. The state named is the one found when the request
// arrives, before it is handled: the first quit logs "running" although the state afterwards is
// terminationStarted.
const std::string kShouldTerminateRunning =
    "debug: Application should terminate | Termination coordinate state: running";
const std::string kShouldTerminateStarted =
    "debug: Application should terminate | Termination coordinate state: terminationStarted";
const std::string kShouldTerminateTerminating =
    "debug: Application should terminate | Termination coordinate state: terminating";
const std::string kWillPerform = "info: Termination coordinator will perform tasks";
const std::string kDidPerform = "info: Termination coordinator did perform tasks";
const std::string kTimedOut = "error: Termination coordinator timed out waiting for tasks";

// The task builders write to the fixture's transcript through this, so the fixture must outlive
// the tasks it registers.
class ApplicationTerminationCoordinatorTest : public TerminationFixture {
 protected:
  // A task that records its start and its end, sleeping `duration` on the
  // coordinator's clock in between; it honours cancellation by returning.
  ApplicationTerminationCoordinator::TerminationTask sleepingTask(std::string name, Duration duration) {
    auto clock = time().continuous();
    // The clock is captured by value because the task runs long after this builder has returned.
    return [this, name, duration, clock]() -> Async<void> {
      auto start = clock->now();
      transcript_.add(name + " started");
      try {
        co_await clock->sleep(duration);
        transcript_.add(name + " finished");
      } catch (const Foundation::CancellationError&) {
        // The elapsed time is read from the same clock that the sleep uses, so a cancelled sleep
        // gives an exact figure that tests can compare as text.
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start);
        transcript_.add(name + " cancelled after " + std::to_string(elapsed.count()) + " ms");
      }
    };
  }
  // A task that records that it ran and whether its context was cancelled.
  ApplicationTerminationCoordinator::TerminationTask recordingTask(std::string name) {
    return [this, name]() -> Async<void> {
      // Cancellation is sampled when the task starts, which shows whether a task begun after the
      // time limit inherits the cancelled context.
      transcript_.add(name + (CurrentTask::isCancelled() ? " ran cancelled" : " ran"));
      co_return;
    };
  }
};

TEST_F(ApplicationTerminationCoordinatorTest, AQuitWithoutTasksIsRefusedThenAnsweredNowOnceTheRunHasEnded) {
  EXPECT_EQ(state(), State::running);
  quit();
  // With no task to wait for, the whole exchange completes within quit(): refusal, empty run, then
  // the coordinator's own terminate, which finds the state already at terminating.
  EXPECT_EQ(transcript_.lines(), (Lines{"terminate:", kShouldTerminateRunning, "reply cancel", kWillPerform,
                                        kDidPerform, "terminate:", kShouldTerminateTerminating, "reply now"}));
  EXPECT_EQ(state(), State::terminating);
  EXPECT_TRUE(app_->isTerminated());
  EXPECT_EQ(app_->terminateRequests(), 2);
}

TEST_F(ApplicationTerminationCoordinatorTest, ASecondQuitWhileTasksRunIsRefusedAndTheRunEndsInOneTerminate) {
  // The one-second sleep holds the run open, so the second quit arrives in terminationStarted.
  append(sleepingTask("clean-up", 1s));
  quit();
  EXPECT_EQ(state(), State::terminationStarted);
  quit();
  // No second "will perform" line follows, so a repeated quit is refused without starting another
  // run.
  EXPECT_EQ(linesAfter("clean-up started"), (Lines{"terminate:", kShouldTerminateStarted, "reply cancel"}));
  EXPECT_FALSE(app_->isTerminated());

  runFor(1s);
  EXPECT_EQ(linesAfter("clean-up finished"),
            (Lines{kDidPerform, "terminate:", kShouldTerminateTerminating, "reply now"}));
  EXPECT_EQ(app_->terminateRequests(), 3) << "two quits and the run's own terminate";
  EXPECT_TRUE(app_->isTerminated());
}

TEST_F(ApplicationTerminationCoordinatorTest, TasksRunOneAfterAnotherInRegistrationOrder) {
  append(sleepingTask("first", 2s));
  append(recordingTask("second"));
  append(sleepingTask("third", 3s));
  quit();
  // At 2 s the first sleep ends, the second task runs at once and the third starts, all without
  // further clock time. The third then needs 3 s more, ending at 5 s, inside the ten-second limit.
  runFor(2s);
  EXPECT_EQ(transcript_.linesStartingWith("first"), (Lines{"first started", "first finished"}));
  EXPECT_EQ(transcript_.count("second ran"), 1u);
  EXPECT_EQ(transcript_.count("third started"), 1u);
  EXPECT_EQ(transcript_.count("third finished"), 0u);
  runFor(3s);
  EXPECT_EQ(linesAfter(kWillPerform),
            (Lines{"first started", "first finished", "second ran", "third started", "third finished", kDidPerform,
                   "terminate:", kShouldTerminateTerminating, "reply now"}));
}

TEST_F(ApplicationTerminationCoordinatorTest, ATaskOutlastingTheTenSecondsReturnsAtTheLimitAndLaterTasksStillRun) {
  append(sleepingTask("slow", 30s));
  append(recordingTask("later"));
  quit();
  // Stopping at 9999 ms and then adding 1 ms pins the limit from both sides: nothing has timed out
  // just before 10000 ms, and the run ends exactly there.
  runFor(9999ms);
  EXPECT_EQ(transcript_.count(kTimedOut), 0u);
  EXPECT_FALSE(app_->isTerminated());

  runFor(1ms);
  // The limit cancels the run but does not skip what is left: the later task still runs, in a
  // cancelled context, and the timeout line takes the place of the "did perform" line.
  EXPECT_EQ(linesAfter(kWillPerform), (Lines{"slow started", "slow cancelled after 10000 ms", "later ran cancelled",
                                             kTimedOut, "terminate:", kShouldTerminateTerminating, "reply now"}));
  EXPECT_EQ(transcript_.count(kDidPerform), 0u);
  EXPECT_TRUE(app_->isTerminated());
}

TEST_F(ApplicationTerminationCoordinatorTest, TheLimitCoversTheSumOfTheTasks) {
  append(sleepingTask("first", 6s));
  append(sleepingTask("second", 6s));
  quit();
  runFor(10s);
  // The limit belongs to the run and is not restarted for each task: the first uses 6 of the 10
  // seconds, so the second is cut off 10 - 6 = 4 seconds into its sleep.
  EXPECT_EQ(linesAfter(kWillPerform),
            (Lines{"first started", "first finished", "second started", "second cancelled after 4000 ms", kTimedOut,
                   "terminate:", kShouldTerminateTerminating, "reply now"}));
}

TEST_F(ApplicationTerminationCoordinatorTest, ATaskAppendedWhileTheRunIsUnderWayIsNotRun) {
  // Weakly: the coordinator keeps its tasks.
  std::weak_ptr<ApplicationTerminationCoordinator> weakCoordinator = coordinator_;
  append([this, weakCoordinator]() -> Async<void> {
    transcript_.add("appending");
    // lock() yields a coordinator here because the fixture's coordinator_ still holds it while the
    // task runs.
    weakCoordinator.lock()->appendTask([this]() -> Async<void> {
      transcript_.add("appended task ran");
      co_return;
    });
    co_return;
  });
  quit();
  EXPECT_EQ(transcript_.count("appending"), 1u);
  EXPECT_EQ(transcript_.count("appended task ran"), 0u);
  EXPECT_TRUE(app_->isTerminated());
  std::size_t registered = 0;
  onMain([&] { registered = coordinator_->tasks().size(); });
  // The two are the outer task and the one it appended. Appending during a run changes the
  // registered list but not the set of tasks being run.
  EXPECT_EQ(registered, 2u) << "kept in the list, in order";
}

TEST_F(ApplicationTerminationCoordinatorTest, ATaskThatThrowsIsLoggedAndTheRunGoesOn) {
  append([]() -> Async<void> {
    throw std::runtime_error("menu bar gone");
    // The unreachable co_return makes this lambda a coroutine, so the exception is delivered
    // through the awaited Async instead of escaping from the plain call that creates it.
    co_return;
  });
  append(recordingTask("later"));
  quit();
  // Matching by prefix leaves the error's wording open; the checks below then look for the
  // separator and the thrown message within the line.
  auto failures = transcript_.linesStartingWith("error: Termination coordinator failed to perform tasks");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find(" | Error: "), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("menu bar gone"), std::string::npos) << failures[0];
  // A failed task does not count against the run as a timeout does: the "did perform" line is
  // still written and the final terminate is answered "now".
  EXPECT_EQ(linesAfter(failures[0]),
            (Lines{"later ran", kDidPerform, "terminate:", kShouldTerminateTerminating, "reply now"}));
}

// The Dock, another application and the test process's own pids.
constexpr pid_t kDockPid = 4242;
constexpr pid_t kOtherPid = 77;
// This pid is in neither the running applications nor the lookup below, so it stands for a sender
// that cannot be resolved.
constexpr pid_t kUnknownPid = 5150;

// Builds a quit event that is valid in class and ID. Passing nullopt leaves the sender attribute
// out altogether, which is a different case from a sender of 0.
Foundation::NSAppleEventDescriptor quitEvent(std::optional<pid_t> sender) {
  Foundation::NSAppleEventDescriptor event;
  event.eventClass = Foundation::kCoreEventClass;
  event.eventID = Foundation::kAEQuitApplication;
  if (sender) event.int32Attributes[Foundation::keySenderPIDAttr] = *sender;
  return event;
}

// One full coordinator run: whether an activation token is held, the current Apple event if there
// is one, and whether the quit should be turned into closing windows.
struct DockCase {
  std::string name;
  bool tokenHeld;
  std::optional<Foundation::NSAppleEventDescriptor> event;
  bool intercepted;
};

// Interception needs both a held token and a quit sent by the Dock. The first case meets both; the
// second drops the token, and the rest keep it but change or remove the event.
TEST_F(ApplicationTerminationCoordinatorTest, OnlyTheDocksQuitWithTheDockIconVisibleClosesTheWindowsInstead) {
  const DockCase cases[] = {
      {"Dock quit, token held", true, quitEvent(kDockPid), true},
      {"Dock quit, no token", false, quitEvent(kDockPid), false},
      {"another application's quit", true, quitEvent(kOtherPid), false},
      {"an unknown sender", true, quitEvent(kUnknownPid), false},
      {"no Apple event (the menu's Quit)", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Each case gets its own transcript, application and coordinator, since a case that is not
    // intercepted ends in terminating and would spoil the next. The application is attached after
    // make because the coordinator is built from that application's environment.
    testing::TerminationTranscript transcript;
    auto app = std::make_shared<testing::RecordingApplication>(transcript);
    auto coordinator =
        ApplicationTerminationCoordinator::make(testing::RecordingApplication::environment(app, time().continuous()));
    app->attach(coordinator);
    app->setRunningApplications({AppKit::NSRunningApplication{kDockPid, std::nullopt, "com.apple.dock", "Dock"},
                                 AppKit::NSRunningApplication{kOtherPid, std::nullopt, "com.example.other", "Other"}});
    app->setActivationTokenHeld(c.tokenHeld);
    // The event and the token must be set before terminate, because the decision is made while
    // that request is being handled.
    app->eventManager().setCurrentAppleEvent(c.event);
    onMain([app] { app->terminate(); });
    State state{};
    onMain([&] { state = coordinator->state(); });
    if (c.intercepted) {
      EXPECT_EQ(transcript.lines(),
                (Lines{"terminate:", kShouldTerminateRunning,
                       "info: Intercepted app termination while dock icon is visible, closing windows instead",
                       "reply cancel", "close all windows"}))
          << c.name;
      // The reply is "cancel" as for a normal first quit, but no run has begun, so the state must
      // still be running.
      EXPECT_EQ(state, State::running) << c.name;
      EXPECT_FALSE(app->isTerminated()) << c.name;
    } else {
      // With no tasks registered, an ordinary quit runs right through to terminating before
      // onMain's effects are checked.
      EXPECT_EQ(app->closeAllWindowsCount(), 0) << c.name;
      EXPECT_EQ(state, State::terminating) << c.name;
      EXPECT_TRUE(app->isTerminated()) << c.name;
    }
  }
}

// Input and expected answer for isQuitFromDock alone, with no coordinator or token involved.
struct DockTestCase {
  std::string name;
  std::optional<Foundation::NSAppleEventDescriptor> event;
  bool fromDock;
};

TEST(DockQuitTest, OnlyAQuitEventWhoseSenderIsTheRunningDockCounts) {
  // These helpers start from a valid Dock quit and change one field, so a rejection can be due to
  // that field alone.
  auto withClass = [](std::uint32_t eventClass) {
    auto event = quitEvent(kDockPid);
    event.eventClass = eventClass;
    return event;
  };
  auto withID = [](std::uint32_t eventID) {
    auto event = quitEvent(kDockPid);
    event.eventID = eventID;
    return event;
  };
  const DockTestCase cases[] = {
      {"the Dock's quit", quitEvent(kDockPid), true},
      {"no current event", std::nullopt, false},
      {"another class", withClass(Foundation::fourCharCode("misc")), false},
      {"another event", withID(Foundation::fourCharCode("oapp")), false},
      {"no sender attribute", quitEvent(std::nullopt), false},
      {"an unknown sender", quitEvent(kUnknownPid), false},
      {"a sender without a bundle identifier", quitEvent(kOtherPid + 1), false},
      {"another application", quitEvent(kOtherPid), false},
      {"pid 0", quitEvent(0), false},
      {"a negative pid", quitEvent(-kDockPid), false},
  };
  // Records each pid the lookup is asked for, so the test can also check which events are turned
  // away before a lookup.
  std::vector<pid_t> asked;
  auto lookup = [&asked](pid_t pid) -> std::optional<AppKit::NSRunningApplication> {
    asked.push_back(pid);
    if (pid == kDockPid) return AppKit::NSRunningApplication{kDockPid, std::nullopt, "com.apple.dock", "Dock"};
    if (pid == kOtherPid) return AppKit::NSRunningApplication{kOtherPid, std::nullopt, "com.example.other", "Other"};
    // Pid 78 is a running process with no bundle identifier, so a sender can be found and still
    // not count as the Dock.
    if (pid == kOtherPid + 1) return AppKit::NSRunningApplication{kOtherPid + 1, std::nullopt, std::nullopt, "Tool"};
    return std::nullopt;
  };
  for (const auto& c : cases) {
    Foundation::NSAppleEventManager manager;
    manager.setCurrentAppleEvent(c.event);
    EXPECT_EQ(isQuitFromDock(manager, lookup), c.fromDock) << c.name;
  }
  // Of the ten cases four reach the lookup, in table order: 4242, 5150, 78 and 77. A missing or
  // wrong event, a missing sender, pid 0 and a negative pid are rejected earlier.
  EXPECT_EQ(asked, (std::vector<pid_t>{kDockPid, kUnknownPid, kOtherPid + 1, kOtherPid}))
      << "only a quit event with a real sender is looked up";
}

TEST_F(ApplicationTerminationCoordinatorTest, TerminateAndWaitWhileRunningStartsTerminationAndResumesJustBeforeNow) {
  append(sleepingTask("clean-up", 1s));
  auto coordinator = coordinator_;
  std::optional<Task<void>> waiter;
  onMain([&] {
    // The waiter captures its own shared pointer, which keeps the coordinator alive while the
    // waiter is suspended.
    waiter = MainActor::startTask([this, coordinator]() -> Async<void> {
      co_await coordinator->terminateAndWaitForCompletion();
      transcript_.add("waiter resumed");
    });
  });
  EXPECT_EQ(app_->terminateRequests(), 1) << "the request sent terminate";
  EXPECT_EQ(state(), State::terminationStarted);
  EXPECT_FALSE(waiter->isFinished());

  runFor(1s);
  EXPECT_TRUE(waiter->isFinished());
  // The waiter's line follows the reply, so code after the await runs once the final terminate has
  // been answered.
  EXPECT_EQ(linesAfter("clean-up finished"),
            (Lines{kDidPerform, "terminate:", kShouldTerminateTerminating, "reply now", "waiter resumed"}));
  // One terminate comes from the wait request and one from the end of the run.
  EXPECT_EQ(app_->terminateRequests(), 2);
}

TEST_F(ApplicationTerminationCoordinatorTest, TerminateAndWaitWhileTasksRunSendsNoTerminateAndEndsWithTheRun) {
  append(sleepingTask("clean-up", 1s));
  quit();
  auto coordinator = coordinator_;
  std::vector<Task<void>> waiters;
  onMain([&] {
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop variable is gone by the time the waiter
      // resumes.
      waiters.push_back(MainActor::startTask([this, coordinator, i]() -> Async<void> {
        co_await coordinator->terminateAndWaitForCompletion();
        transcript_.add("waiter " + std::to_string(i) + " resumed");
      }));
    }
  });
  EXPECT_EQ(app_->terminateRequests(), 1) << "no terminate while the run is under way";
  runFor(1s);
  EXPECT_EQ(app_->terminateRequests(), 2);
  // One run releases both waiters, in the order in which they began to wait.
  EXPECT_EQ(linesAfter("clean-up finished"), (Lines{kDidPerform, "terminate:", kShouldTerminateTerminating, "reply now",
                                                    "waiter 0 resumed", "waiter 1 resumed"}));
  for (const auto& waiter : waiters) EXPECT_TRUE(waiter.isFinished());
}

TEST_F(ApplicationTerminationCoordinatorTest, TheNormalTerminationOfTheBackendHostIsTheCoordinators) {
  std::shared_ptr<NormalTermination> termination;
  // Starts as true so that the EXPECT_FALSE below proves the value was really read from the
  // termination object.
  bool started = true;
  onMain([&] {
    termination = coordinator_->normalTermination();
    started = termination->hasTerminationStarted();
  });
  EXPECT_FALSE(started);
  onMain([&] {
    termination->terminate();
    // Read in the same main-actor block as terminate(), so the started state must already be
    // visible when that call returns.
    started = termination->hasTerminationStarted();
  });
  EXPECT_TRUE(started);
  EXPECT_TRUE(app_->isTerminated());
}

// Checks the texts in both directions, so renaming a state's text or reordering the states breaks
// this test.
TEST(ApplicationTerminationCoordinatorStateTest, StatesHaveTheirRawTextsAndNothingElseBuildsOne) {
  struct Case {
    State state;
    std::string_view text;
  };
  for (const auto& c : {Case{State::running, "running"}, Case{State::terminationStarted, "terminationStarted"},
                        Case{State::terminating, "terminating"}}) {
    EXPECT_EQ(rawValue(c.state), c.text);
    EXPECT_EQ(fromRawValue<State>(c.text), c.state);
  }
  // Parsing must match exactly: a different case, a trailing space or a similar word gives
  // nullopt, not the nearest state.
  for (std::string_view text : {"", "Running", "terminated", "termination_started", "running "}) {
    EXPECT_EQ(fromRawValue<State>(text), std::nullopt) << text;
  }
  auto cases = allCases<State>();
  EXPECT_EQ(std::vector<State>(cases.begin(), cases.end()),
            (std::vector<State>{State::running, State::terminationStarted, State::terminating}));
}

TEST(ApplicationTerminationCoordinatorDeathTest, AnEnvironmentWithoutTheApplicationsSideStopsTheProcess) {
  // The threadsafe style runs the death test in a freshly started copy of the test program, which
  // avoids forking a process that may already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ApplicationTerminationCoordinator::Environment environment;
  // Two of the three required callbacks are set, leaving hasActivationTokens empty, so a single
  // missing callback is enough for make to stop the process.
  environment.terminate = [] {};
  environment.closeAllWindows = []() -> Async<void> { co_return; };
  EXPECT_DEATH(ApplicationTerminationCoordinator::make(environment),
               "The termination coordinator needs terminate, hasActivationTokens and closeAllWindows");
}

}  // namespace
}  // namespace tolvane
