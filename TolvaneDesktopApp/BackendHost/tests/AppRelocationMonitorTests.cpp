// The relocation monitor on a test main loop, with a scripted event source
// for its watcher, the manual clock for its one-second confirmation, a
// scripted alert presenter and a recorded forced end.
#include "TolvaneDesktopApp/BackendHost/AppRelocationMonitor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSAlert.hpp"
#include "AppKitTesting/ScriptedAlertPresenter.hpp"
#include "BackendHostTesting.hpp"
#include "FileSystemTestSupport.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AppRelocationMonitorTest : public ::testing::Test {
 protected:
  AppRelocationMonitorTest() {
    fs::create_directories(bundle_);
    presenter_->setDefaultAnswer(AppKit::NSAlertFirstButtonReturn);
    AppKit::NSAlert::installPresenter(presenter_);
  }
  ~AppRelocationMonitorTest() override {
    // The monitor goes on the main loop, where it lives.
    testing::runBlocking(
        [this]() -> Async<void> {
          monitor_.reset();
          co_return;
        },
        loop_.executor());
    AppKit::NSAlert::installPresenter(nullptr);
  }

  AppRelocationMonitor::Environment environment() {
    AppRelocationMonitor::Environment environment;
    environment.watcher = FileSystem::Watcher::Environment{events_, clock_};
    environment.clock = clock_;
    environment.forceTerminate = [ended = ended_] {
      EXPECT_TRUE(MainActor::isCurrent());
      ++*ended;
    };
    environment.didStartWatchingForTesting = [watching = watching_] { ++*watching; };
    return environment;
  }

  void start() {
    testing::runBlocking(
        [this]() -> Async<void> {
          monitor_ = AppRelocationMonitor::make(bundle_.string(), environment());
          co_return;
        },
        loop_.executor());
  }

  // One batch of the watcher, its events naming `path`.
  void batch(const fs::path& path) {
    events_->deliver({path.string()}, CoreServices::kFSEventStreamEventFlagItemRenamed);
  }

  testing::RecordedLog log_;
  testing::MainActorLoop loop_;
  testing::TemporaryFolder folder_{"relocation"};
  fs::path parent_ = fs::canonical(folder_.path()) / "Applications";
  fs::path bundle_ = parent_ / "Tolvane.app";
  std::shared_ptr<testing::ScriptedEvents> events_ = std::make_shared<testing::ScriptedEvents>();
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  std::shared_ptr<AppKit::testing::ScriptedAlertPresenter> presenter_ =
      std::make_shared<AppKit::testing::ScriptedAlertPresenter>();
  std::shared_ptr<std::atomic<int>> ended_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> watching_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<AppRelocationMonitor> monitor_;
};

TEST_F(AppRelocationMonitorTest, ABundleGoneForASecondEndsTheProcessAfterTheAlert) {
  start();
  ASSERT_TRUE(testing::waitUntil([&] { return watching_->load() == 1; }));
  // The bundle's folder is watched as a root, its batches a second apart.
  auto made = events_->made();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].paths, std::vector<std::string>{parent_.string()});
  EXPECT_EQ(made[0].latency, 1.0);
  EXPECT_EQ(made[0].flags & CoreServices::kFSEventStreamCreateFlagWatchRoot,
            CoreServices::kFSEventStreamCreateFlagWatchRoot);
  EXPECT_EQ(made[0].flags & CoreServices::kFSEventStreamCreateFlagNoDefer, 0u);
  EXPECT_EQ(made[0].maxDepth, std::nullopt);

  // Renamed in its folder: its launch path is gone.
  fs::rename(bundle_, parent_ / "Tolvane 2.app");
  batch(bundle_);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  EXPECT_TRUE(presenter_->shown().empty());
  clock_->advance(1s);
  ASSERT_TRUE(testing::waitUntil([&] { return ended_->load() == 1; }));

  auto shown = presenter_->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].messageText, "Tolvane has been moved or deleted");
  EXPECT_EQ(shown[0].informativeText, "You must quit and then manually reopen Tolvane to continue.");
  EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"Quit Tolvane"});
  EXPECT_EQ(shown[0].icon, "icons/logo-small");
  EXPECT_EQ(shown[0].alertStyle, AppKit::NSAlert::Style::warning);
  auto errors = log_.entries("macos-app", Log::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message.substr(0, errors[0].message.find('\n')),
            "[macos-app] App bundle moved or deleted; terminating");
  EXPECT_THAT(errors[0].message + "\n", ::testing::HasSubstr("\tBundlePath: " + bundle_.string() + "\n"));

  // Once acted on, later batches find the flag set: no second alert.
  batch(bundle_);
  auto terminating = testing::runBlocking(
      [monitor = monitor_]() -> Async<bool> {
        auto check = monitor->terminateIfBundleRelocated();
        co_await std::move(check);
        co_return monitor->isTerminating();
      },
      loop_.executor());
  EXPECT_TRUE(terminating);
  EXPECT_EQ(clock_->sleeperCount(), 0u);
  EXPECT_EQ(presenter_->shown().size(), 1u);
  EXPECT_EQ(ended_->load(), 1);
}

TEST_F(AppRelocationMonitorTest, UnrelatedChangesCauseNothing) {
  start();
  ASSERT_TRUE(testing::waitUntil([&] { return watching_->load() == 1; }));

  // Another file of the folder: the bundle is there.
  testing::writeFile(parent_ / "notes.txt", "text");
  batch(parent_ / "notes.txt");
  // Batches are checked one after the other: once the next check sleeps,
  // the earlier one has ended.
  fs::remove_all(bundle_);
  batch(bundle_);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  EXPECT_TRUE(presenter_->shown().empty());
  EXPECT_EQ(ended_->load(), 0);
  EXPECT_TRUE(log_.entries("macos-app", Log::Level::error).empty());

  // Deleted for good: one alert, one end.
  clock_->advance(1s);
  ASSERT_TRUE(testing::waitUntil([&] { return ended_->load() == 1; }));
  EXPECT_EQ(presenter_->shown().size(), 1u);
}

TEST_F(AppRelocationMonitorTest, ABundleMovedAwayAndBackWithinTheSecondCausesNothing) {
  start();
  fs::rename(bundle_, folder_.path() / "Tolvane.app");
  auto check = startTask(
      [monitor = monitor_]() -> Async<bool> {
        auto checking = monitor->terminateIfBundleRelocated();
        co_await std::move(checking);
        co_return monitor->isTerminating();
      },
      TaskOptions{std::nullopt, std::nullopt, loop_.executor()});
  ASSERT_TRUE(clock_->waitForSleepers(1));
  fs::rename(folder_.path() / "Tolvane.app", bundle_);
  clock_->advance(1s);
  EXPECT_FALSE(testing::waitForValue(check));
  EXPECT_TRUE(presenter_->shown().empty());
  EXPECT_EQ(ended_->load(), 0);
  EXPECT_TRUE(log_.entries("macos-app", Log::Level::error).empty());
}

TEST_F(AppRelocationMonitorTest, AFolderThatCannotBeWatchedLeavesOneWarning) {
  events_->refuseCreation();
  start();
  ASSERT_TRUE(testing::waitUntil([&] { return !log_.entries("macos-app", Log::Level::warning).empty(); }));
  auto warnings = log_.entries("macos-app", Log::Level::warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message.substr(0, warnings[0].message.find('\n')),
            "[macos-app] Unable to monitor app bundle for relocation");
  EXPECT_EQ(watching_->load(), 0);
}

}  // namespace
}  // namespace tolvane
