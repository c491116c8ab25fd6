#include "TolvaneDesktopApp/Application/TerminationTasks.hpp"

#include <gtest/gtest.h>
#include <tolvane_host/tolvane_host.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationTestSupport.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"
#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kWillShutdown = "info: Will shutdown backend";
const std::string kDidShutdown = "info: Did shutdown backend";
const std::string kFailedToShutdown = "error: Failed to shut down backend";
const std::string kTasksDidPerform = "info: Termination coordinator did perform tasks";
const std::string kTasksTimedOut = "error: Termination coordinator timed out waiting for tasks";
const std::string kFinalQuestion = "debug: Application should terminate | Termination coordinate state: terminating";

// The launch's two registrations over a real `NodeBackend` whose core
// library is the scripted coordinator: the menu-bar clean-up (a recording
// double) when launching has finished, the backend shutdown once the
// backend is stored.
class TerminationTasksTest : public testing::TerminationFixture {
 protected:
  ~TerminationTasksTest() override {
    if (backend_) {
      // A coordinator that never came up is given up here, so that no
      // task outlives the test.
      backend_->coordinatorTask().cancel();
      try {
        testing::waitForValue(backend_->coordinatorTask());
      } catch (const Foundation::CancellationError&) {
        // The configuration given up ends with the cancellation error.
      }
    }
    // The coordinator's tasks hold the backend: both go before the core
    // library is waited for.
    coordinator_.reset();
    backend_.reset();
    tolvane_host_testing_wait_idle(60);
  }

  // What the launch registers when launching has finished.
  void registerMenuBarCleanUp() {
    append(menuBarCleanUpTerminationTask([this]() -> Async<void> {
      transcript_.add("menu-bar clean-up");
      co_return;
    }));
  }

  // Makes the backend, as the backend start task does; its coordinator comes
  // up at once, or never when `coordinatorNeverComes`.
  void makeBackend(bool coordinatorNeverComes = false) {
    NodeBackend::Dependencies dependencies;
    dependencies.locations = NodeBackendLocations{folder_ / "data", TOLVANE_RESOURCE_BUNDLE};
    // The passphrase waits on a clock nobody advances: the coordinator's
    // configuration never ends, until the test cancels it.
    auto stillClock = std::make_shared<testing::ManualClock>();
    dependencies.databasePassphrase = [coordinatorNeverComes, stillClock]() -> Async<std::string> {
      if (coordinatorNeverComes) co_await stillClock->sleep(24h);
      co_return "3f1b6c2a9e7d4c5b8a0f1e2d3c4b5a69";
    };
    dependencies.signatureSecret = std::string(64, 'a');
    dependencies.environment = minimalBackendEnvironmentProvider();
    dependencies.flags = DeveloperFeatureFlags{};
    auto scripted = scripted_;
    dependencies.makeCoordinator = [scripted](const Config&, std::shared_ptr<EventHandler> handler) {
      scripted->setEventHandler(std::move(handler));
      return std::shared_ptr<CoordinatorInterface>(scripted);
    };
    backend_ = std::make_shared<NodeBackend>(std::move(dependencies), std::nullopt);
    if (!coordinatorNeverComes) testing::waitForValue(backend_->coordinatorTask());
  }

  // What the backend start task registers once the backend is stored.
  void registerBackendShutdown() { append(backendShutdownTerminationTask(backend_)); }

  testing::TemporaryFolder folder_{"termination-tasks"};
  std::shared_ptr<testing::ScriptedCoordinator> scripted_ = std::make_shared<testing::ScriptedCoordinator>();
  std::shared_ptr<NodeBackend> backend_;
};

TEST_F(TerminationTasksTest, AQuitBeforeTheBackendIsStoredOnlyCleansUpTheMenuBar) {
  registerMenuBarCleanUp();
  quit();
  EXPECT_EQ(linesAfter("info: Termination coordinator will perform tasks"),
            (Lines{"menu-bar clean-up", kTasksDidPerform, "terminate:", kFinalQuestion, "reply now"}));
  EXPECT_EQ(transcript_.count(kWillShutdown), 0u);
  EXPECT_TRUE(app_->isTerminated());
}

TEST_F(TerminationTasksTest, AQuitOnceTheBackendIsStoredCleansUpTheMenuBarThenShutsTheBackendDown) {
  registerMenuBarCleanUp();
  makeBackend();
  registerBackendShutdown();
  quit();
  EXPECT_EQ(linesAfter("info: Termination coordinator will perform tasks"),
            (Lines{"menu-bar clean-up", kWillShutdown, kDidShutdown, kTasksDidPerform, "terminate:", kFinalQuestion,
                   "reply now"}));
  EXPECT_EQ(scripted_->stopCount(), 1u);
  EXPECT_TRUE(app_->isTerminated());
}

TEST_F(TerminationTasksTest, AFailingStopIsLoggedWithItsErrorAndTerminationGoesOn) {
  registerMenuBarCleanUp();
  makeBackend();
  scripted_->setStopError(Foundation::NSError("Tests.StopError", 7).clone());
  registerBackendShutdown();
  quit();
  auto failures = transcript_.linesStartingWith(kFailedToShutdown);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Tests.StopError"), std::string::npos) << failures[0];
  EXPECT_EQ(transcript_.count(kDidShutdown), 0u);
  EXPECT_EQ(linesAfter(failures[0]), (Lines{kTasksDidPerform, "terminate:", kFinalQuestion, "reply now"}));
}

TEST_F(TerminationTasksTest, ABackendWhoseCoordinatorNeverComesIsGivenUpAtTheTimeLimit) {
  registerMenuBarCleanUp();
  makeBackend(/*coordinatorNeverComes=*/true);
  registerBackendShutdown();
  quit();
  runFor(9999ms);
  EXPECT_EQ(linesAfter("info: Termination coordinator will perform tasks"),
            (Lines{"menu-bar clean-up", kWillShutdown}));
  EXPECT_FALSE(app_->isTerminated());

  runFor(1ms);
  auto lines = linesAfter(kWillShutdown);
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with(kFailedToShutdown + " | Underlying: ")) << lines[0];
  EXPECT_NE(lines[0].find("CancellationError"), std::string::npos) << lines[0];
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), (Lines{kTasksTimedOut, "terminate:", kFinalQuestion, "reply now"}));
  EXPECT_EQ(scripted_->stopCount(), 0u);
  EXPECT_TRUE(app_->isTerminated());
}

// The wait for the coordinator in a task cancelled before it runs: a
// coordinator that is there is taken, one that is not ends the wait at once.
TEST_F(TerminationTasksTest, TheWaitForTheCoordinatorEndsOnlyWhenItIsNotThereAndTheTaskIsCancelled) {
  auto ready = startTask([scripted = scripted_]() -> Async<std::shared_ptr<CoordinatorInterface>> {
    co_return std::shared_ptr<CoordinatorInterface>(scripted);
  });
  testing::waitForValue(ready);
  auto stillClock = std::make_shared<testing::ManualClock>();
  auto never = startTask([stillClock]() -> Async<std::shared_ptr<CoordinatorInterface>> {
    co_await stillClock->sleep(24h);
    co_return nullptr;
  });
  struct Case {
    std::string name;
    Task<std::shared_ptr<CoordinatorInterface>> coordinatorTask;
    bool cancelled;
    std::string outcome;
  };
  const Case cases[] = {
      {"there, cancelled", ready, true, "coordinator"},
      {"there, not cancelled", ready, false, "coordinator"},
      {"not there, cancelled", never, true, "cancelled"},
  };
  for (const auto& c : cases) {
    std::string outcome = "pending";
    auto waiting = c.coordinatorTask;
    auto task = MainActor::startTask([waiting, &outcome]() -> Async<void> {
      try {
        auto wait = coordinatorUnlessCancelled(waiting);
        auto coordinator = co_await std::move(wait);
        outcome = coordinator ? "coordinator" : "none";
      } catch (const Foundation::CancellationError&) {
        outcome = "cancelled";
      }
    });
    if (c.cancelled) task.cancel();
    runUntilDone(task);
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
  // A wait that began before the cancellation ends with it.
  std::string outcome = "pending";
  auto task = MainActor::startTask([never, &outcome]() -> Async<void> {
    try {
      auto wait = coordinatorUnlessCancelled(never);
      co_await std::move(wait);
      outcome = "coordinator";
    } catch (const Foundation::CancellationError&) {
      outcome = "cancelled";
    }
  });
  runUntilIdle();
  EXPECT_EQ(outcome, "pending");
  task.cancel();
  runUntilDone(task);
  EXPECT_EQ(outcome, "cancelled");

  never.cancel();
  EXPECT_THROW(testing::waitForValue(never), Foundation::CancellationError);
}

}  // namespace
}  // namespace tolvane
