// The termination observer over a hand-filled workspace (the edge cases,
// across threads) and over the simulated desktop's world.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "Foundation/Error.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Workspace/NSRunningApplication+TerminationObserver.hpp"

using namespace tolvane;
using AppKit::testing::FakeWorkspaceService;
using tolvane::NSRunningApplication::TerminationObserver;
using tolvane::NSRunningApplication::terminationObserver;

namespace {

AppKit::NSRunningApplication application(pid_t pid, std::string bundleIdentifier) {
  return AppKit::NSRunningApplication{pid, std::nullopt, std::move(bundleIdentifier), "App " + std::to_string(pid)};
}

// Starts a task that waits on the observer. The wait is made here, so the
// task holds only what the wait holds, not the observer.
Task<void> startWaiting(const TerminationObserver& observer) {
  auto waiting = std::make_shared<Async<void>>(observer.waitForTermination());
  return startTask([waiting]() -> Async<void> { co_await std::move(*waiting); });
}

bool endedWithCancellation(const Task<void>& task) {
  try {
    tolvane::testing::waitForValue(task);
  } catch (const Foundation::CancellationError&) {
    return true;
  }
  return false;
}

class TerminationObserverTest : public ::testing::Test {
 protected:
  TerminationObserverTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    workspace_->addRunningApplication(application(101, "com.example.updater"));
    workspace_->addRunningApplication(application(102, "com.example.updater"));
    workspace_->addRunningApplication(application(201, "com.example.helper"));
  }

  std::unique_ptr<TerminationObserver> observe(std::vector<std::string> identifiers) {
    return terminationObserver(std::move(identifiers), AppKit::NSWorkspace(workspace_));
  }
  static std::vector<pid_t> pids(const TerminationObserver& observer) {
    std::vector<pid_t> result;
    for (const auto& each : observer.runningApplications()) result.push_back(each.processIdentifier);
    return result;
  }
  // Waits (for real, bounded) until `count` tasks are suspended in the observer.
  static void awaitWaiters(const TerminationObserver& observer, std::size_t count) {
    ASSERT_TRUE(tolvane::testing::waitUntil([&] { return observer.waiterCountForTesting() == count; }));
  }

  std::shared_ptr<FakeWorkspaceService> workspace_ = std::make_shared<FakeWorkspaceService>();
  tolvane::testing::LoggingScope logging_;
};

TEST_F(TerminationObserverTest, WithNoneRunningItIsTerminatedAtOnceAndWaitingReturns) {
  auto observer = observe({"com.example.absent"});
  EXPECT_TRUE(observer->isTerminated());
  EXPECT_TRUE(observer->runningApplications().empty());
  tolvane::testing::waitForValue(startWaiting(*observer));
  EXPECT_EQ(observer->waiterCountForTesting(), 0u);
  EXPECT_EQ(workspace_->observationsMade(), 0u);
}

TEST_F(TerminationObserverTest, AnApplicationAlreadyTerminatedIsNotObserved) {
  workspace_->terminate(101);
  auto observer = observe({"com.example.updater", "com.example.helper"});
  EXPECT_EQ(pids(*observer), (std::vector<pid_t>{102, 201}));
  EXPECT_EQ(workspace_->observationCount(101), 0u);
  EXPECT_EQ(workspace_->observationCount(102), 1u);
  EXPECT_EQ(workspace_->observationCount(201), 1u);
}

TEST_F(TerminationObserverTest, TheSameIdentifierGivenTwiceIsLookedUpOnce) {
  auto observer = observe({"com.example.updater", "com.example.helper", "com.example.updater"});
  auto lookups = workspace_->bundleLookups();
  std::sort(lookups.begin(), lookups.end());
  EXPECT_EQ(lookups, (std::vector<std::string>{"com.example.helper", "com.example.updater"}));
  EXPECT_EQ(pids(*observer), (std::vector<pid_t>{101, 102, 201}));
}

TEST_F(TerminationObserverTest, ABracedListOfIdentifiersIsAListAlsoWithOneElement) {
  AppKit::NSWorkspace workspace(workspace_);
  auto one = terminationObserver({"com.example.helper"}, workspace);
  EXPECT_EQ(pids(*one), (std::vector<pid_t>{201}));
  // Two literals are two identifiers, never a range of characters.
  auto two = terminationObserver({"com.example.updater", "com.example.helper"}, workspace);
  EXPECT_EQ(pids(*two), (std::vector<pid_t>{101, 102, 201}));

  AppKit::NSWorkspace::install(workspace_);
  auto overShared = terminationObserver({"com.example.updater"});
  AppKit::NSWorkspace::install(nullptr);
  EXPECT_EQ(pids(*overShared), (std::vector<pid_t>{101, 102}));
}

TEST_F(TerminationObserverTest, OnlyAChangeThatSaysTerminatedRemovesTheApplication) {
  using Foundation::NSKeyValueChangeNewKey;
  auto withNew = [](std::any value) {
    return Foundation::NSKeyValueChangeDictionary{{std::string(NSKeyValueChangeNewKey), std::move(value)}};
  };
  struct Case {
    const char* name;
    bool isApplication;
    Foundation::NSKeyValueChangeDictionary change;
    // The application has ended (untold) before the change arrives.
    bool endedAlready;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"new value false", true, withNew(false), false, false},
      {"new value false, though ended", true, withNew(false), true, false},
      {"object not a running application", false, withNew(true), true, false},
      {"no new value, still running", true, {}, false, false},
      {"no new value, ended", true, {}, true, true},
      {"new value not a Boolean, still running", true, withNew(std::string("yes")), false, false},
      {"new value not a Boolean, ended", true, withNew(std::string("yes")), true, true},
      {"new value true", true, withNew(true), false, true},
  };
  for (const auto& each : cases) {
    auto workspace = std::make_shared<FakeWorkspaceService>();
    workspace->addRunningApplication(application(101, "com.example.updater"));
    auto observer =
        terminationObserver(std::vector<std::string>{"com.example.updater"}, AppKit::NSWorkspace(workspace));
    if (each.endedAlready) workspace->terminate(101, false);
    workspace->sendTerminatedChange(
        101, each.isApplication ? std::optional(application(101, "com.example.updater")) : std::nullopt, each.change);
    EXPECT_EQ(observer->isTerminated(), each.removed) << each.name;
    EXPECT_EQ(workspace->observationCount(101), each.removed ? 0u : 1u) << each.name;
  }
}

TEST_F(TerminationObserverTest, EveryWaiterIsResumedWhenTheLastApplicationTerminates) {
  auto observer = observe({"com.example.updater"});
  std::vector<Task<void>> waiters{startWaiting(*observer), startWaiting(*observer), startWaiting(*observer)};
  awaitWaiters(*observer, 3);

  workspace_->terminate(101);
  EXPECT_EQ(pids(*observer), (std::vector<pid_t>{102}));
  EXPECT_EQ(observer->waiterCountForTesting(), 3u);
  EXPECT_EQ(workspace_->observationCount(101), 0u);

  workspace_->terminate(102);
  for (const auto& waiter : waiters) EXPECT_NO_THROW(tolvane::testing::waitForValue(waiter));
  EXPECT_TRUE(observer->isTerminated());
  EXPECT_EQ(observer->waiterCountForTesting(), 0u);
  EXPECT_EQ(workspace_->observationCount(102), 0u);
  // Once terminated it stays so: a later wait returns at once.
  tolvane::testing::waitForValue(startWaiting(*observer));
}

TEST_F(TerminationObserverTest, CancellingOneWaiterResumesOnlyItWithCancellation) {
  auto observer = observe({"com.example.helper"});
  auto cancelled = startWaiting(*observer);
  auto kept = startWaiting(*observer);
  awaitWaiters(*observer, 2);

  cancelled.cancel();
  EXPECT_TRUE(endedWithCancellation(cancelled));
  EXPECT_EQ(observer->waiterCountForTesting(), 1u);
  EXPECT_FALSE(kept.isFinished());

  workspace_->terminate(201);
  EXPECT_NO_THROW(tolvane::testing::waitForValue(kept));
}

TEST_F(TerminationObserverTest, AWaiterOfACancelledTaskEndsAtOnce) {
  auto observer = observe({"com.example.helper"});
  tolvane::testing::Event release;
  auto task = startTask([&observer, &release]() -> Async<void> {
    release.wait();
    co_await observer->waitForTermination();
  });
  task.cancel();
  release.notify();
  EXPECT_TRUE(endedWithCancellation(task));
  EXPECT_EQ(observer->waiterCountForTesting(), 0u);
}

TEST_F(TerminationObserverTest, DestroyingTheObserverCancelsItsWaitersAndEndsItsRegistrations) {
  auto observer = observe({"com.example.updater"});
  std::vector<Task<void>> waiters{startWaiting(*observer), startWaiting(*observer)};
  awaitWaiters(*observer, 2);

  observer.reset();
  for (const auto& waiter : waiters) EXPECT_TRUE(endedWithCancellation(waiter));
  EXPECT_EQ(workspace_->observationCount(101), 0u);
  EXPECT_EQ(workspace_->observationCount(102), 0u);
  // A change that arrives afterwards finds nobody.
  workspace_->terminate(101);
}

TEST_F(TerminationObserverTest, AnEndBetweenTheFirstLookAndStoringTheWaiterStillResumesIt) {
  auto observer = observe({"com.example.helper"});
  observer->setBeforeStoringWaiterForTesting([this] { workspace_->terminate(201); });
  // Without the second look in the storing hold, this waiter would stay
  // suspended for good and the bounded wait would fail.
  EXPECT_NO_THROW(tolvane::testing::waitForValue(startWaiting(*observer)));
  EXPECT_EQ(observer->waiterCountForTesting(), 0u);
}

TEST_F(TerminationObserverTest, AnEndWhileTheRegistrationIsMadeIsNotMissed) {
  workspace_->setBeforeObserve([this](pid_t pid) {
    // Ended before anybody observes it: no change will ever say so.
    if (pid == 102) workspace_->terminate(102);
  });
  auto observer = observe({"com.example.updater"});
  EXPECT_EQ(pids(*observer), (std::vector<pid_t>{101}));
  EXPECT_EQ(workspace_->observationCount(102), 0u);
}

TEST_F(TerminationObserverTest, ARaisingRemovalIsLoggedAndTheWaitersStillResume) {
  auto observer = observe({"com.example.helper"});
  auto waiter = startWaiting(*observer);
  awaitWaiters(*observer, 1);
  workspace_->raiseOnInvalidate(true);
  workspace_->terminate(201);
  EXPECT_NO_THROW(tolvane::testing::waitForValue(waiter));
  auto records = logging_.systemLog().records();
  auto found = std::find_if(records.begin(), records.end(), [](const auto& record) {
    return record.text.find("ObjC exception during KVO reactor") != std::string::npos;
  });
  ASSERT_NE(found, records.end());
  EXPECT_EQ(found->type, Log::SystemLogType::default_);
}

// Over the simulated desktop: the world's end of an application reaches the
// observer through the simulated workspace.
class TerminationObserverWorldTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  TerminationObserverWorldTest() {
    seed(R"({
      "applications": [
        { "self": true, "name": "Tests" },
        { "bundleIdentifier": "com.example.updater", "bundlePath": "/Applications/Updater.app", "name": "Updater" }
      ]
    })");
  }
};

TEST_F(TerminationObserverWorldTest, TheWorldsEndOfTheApplicationEndsTheWait) {
  auto workspace = AppKit::NSWorkspace(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink()));
  auto observer = terminationObserver("com.example.updater", workspace);
  ASSERT_EQ(observer->runningApplications().size(), 1u);
  auto pid = observer->runningApplications()[0].processIdentifier;
  auto waiter = startWaiting(*observer);
  runUntilIdle();
  EXPECT_FALSE(waiter.isFinished());

  query("terminate", [pid](SimulatedDesktop::World& world) { world.terminate(pid); });
  runUntilDone(waiter);
  EXPECT_TRUE(observer->isTerminated());
  EXPECT_TRUE(workspace.isTerminated(AppKit::NSRunningApplication{pid, {}, {}, {}}));
}

}  // namespace
