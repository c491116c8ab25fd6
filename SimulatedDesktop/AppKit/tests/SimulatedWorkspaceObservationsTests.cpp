/*
 * Checks what the workspace's observers are told about menu bar ownership, ended applications,
 * activations, visibility and the list of running applications. The tests launch applications,
 * register a handler, change the world through query() and compare the recorded sequence. Handlers
 * run on another thread, so runUntilIdle() stands between registering, changing and reading, and
 * the records are guarded by a mutex. Resetting the returned observation ends it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

class SimulatedWorkspaceObservationsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedWorkspaceObservationsTest() : workspace_(std::make_shared<SimulatedWorkspace>(sharedLink(), selfPid())) {
    seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}]})");
  }
  // Launches an application and returns its pid: app("First") has the identifier com.example.First
  // and the name First.
  pid_t app(const std::string& name) {
    return launch({.bundleIdentifier = "com.example." + name, .localizedName = name});
  }
  void activate(pid_t pid) {
    query("activate", [pid](World& world) { world.activate(pid); });
  }
  // Returns a copy made under the lock, so a comparison can run without holding the mutex against
  // the handlers.
  std::vector<std::optional<pid_t>> told() {
    std::lock_guard lock(mutex_);
    return told_;
  }

  std::shared_ptr<SimulatedWorkspace> workspace_;
  std::mutex mutex_;  // the handlers run on a strand of the pool
  // The meaning depends on the test: nullopt stands for no menu bar owner, and the activation test
  // stores deactivations as negative pids.
  std::vector<std::optional<pid_t>> told_;
};

TEST_F(SimulatedWorkspaceObservationsTest, MenuBarOwnerChangesAreToldWithoutTheCurrentOne) {
  auto first = app("First");
  activate(first);
  auto second = app("Second");
  auto observation =
      workspace_->observeMenuBarOwningApplication([this](const std::optional<AppKit::NSRunningApplication>& owner) {
        std::lock_guard lock(mutex_);
        told_.push_back(owner ? std::optional(owner->processIdentifier) : std::nullopt);
      });
  runUntilIdle();
  // First already owns the menu bar at registration and is not told. This differs from the
  // frontmost observation, which begins with the current application.
  EXPECT_TRUE(told().empty());
  // Starting from First, the three calls make two changes: to Second, nothing for the repeat, and
  // back to First.
  activate(second);
  activate(second);
  activate(first);
  runUntilIdle();
  EXPECT_EQ(told(), (std::vector<std::optional<pid_t>>{second, first}));
  observation.reset();
  runUntilIdle();
  activate(second);
  runUntilIdle();
  EXPECT_EQ(told().size(), 2u);
}

TEST_F(SimulatedWorkspaceObservationsTest, EndsOfApplicationsAreToldInOrder) {
  auto first = app("First");
  auto second = app("Second");
  auto observation = workspace_->observeDidTerminateApplications([this](const AppKit::NSRunningApplication& ended) {
    std::lock_guard lock(mutex_);
    told_.push_back(ended.processIdentifier);
  });
  runUntilIdle();
  // The ends run against the launch order, so the expected sequence can only come from the order
  // of the ends.
  query("end", [second, first](World& world) {
    world.terminate(second);
    world.terminate(first);
  });
  runUntilIdle();
  EXPECT_EQ(told(), (std::vector<std::optional<pid_t>>{second, first}));
}

TEST_F(SimulatedWorkspaceObservationsTest, FrontmostChangesAreToldAsADeactivationThenAnActivation) {
  auto first = app("First");
  auto second = app("Second");
  // The first has a window that shows, so it comes forward when the second
  // stops being frontmost.
  query("window", [first](World& world) { world.createWindow({.owner = first, .frame = {{100, 100}, {400, 300}}}); });
  // First is put in front before the observation starts, so the list must still be empty once
  // registration has settled.
  activate(first);
  // Deactivations as negative pids, activations as positive ones.
  auto observation = workspace_->observeApplicationActivations(
      [this](AppKit::NSWorkspaceActivationChange change, const AppKit::NSRunningApplication& application) {
        std::lock_guard lock(mutex_);
        auto pid = application.processIdentifier;
        told_.push_back(change == AppKit::NSWorkspaceActivationChange::didActivate ? pid : -pid);
      });
  runUntilIdle();
  EXPECT_TRUE(told().empty());

  // One change of the front is told as two entries, the application that loses it and then the one
  // that gains it. The repeated activation adds none.
  activate(second);
  activate(second);
  runUntilIdle();
  EXPECT_EQ(told(), (std::vector<std::optional<pid_t>>{-first, second}));
  // One change of the front in one job: the second goes, the first comes
  // forward.
  query("deactivate", [second](World& world) { world.deactivate(second); });
  runUntilIdle();
  EXPECT_EQ(told(), (std::vector<std::optional<pid_t>>{-first, second, -second, first}));
  // The frontmost application ends and nothing else comes forward.
  query("end", [first](World& world) { world.terminate(first); });
  // The end adds a single entry, the deactivation of First. Second still runs but has no window
  // and does not come forward, so no activation follows.
  runUntilIdle();
  EXPECT_EQ(told(), (std::vector<std::optional<pid_t>>{-first, second, -second, first, -first}));

  observation.reset();
  runUntilIdle();
  activate(second);
  runUntilIdle();
  EXPECT_EQ(told().size(), 5u);
}

TEST_F(SimulatedWorkspaceObservationsTest, HidesUnhidesLaunchesAndEndsAreToldWithTheValuesAskedFor) {
  auto first = app("First");
  // Both vectors are declared before the observations that capture them by reference. Locals are
  // destroyed in reverse order, so the observations go first.
  std::vector<std::string> visibility;
  std::vector<AppKit::NSWorkspaceRunningApplicationsChange> changes;
  auto hides = workspace_->observeApplicationVisibility(
      [this, &visibility](AppKit::NSWorkspaceVisibilityChange change, const AppKit::NSRunningApplication& application) {
        std::lock_guard lock(mutex_);
        visibility.push_back((change == AppKit::NSWorkspaceVisibilityChange::didHide ? "hide " : "unhide ") +
                             application.localizedName.value_or(""));
      });
  // New values only: an end carries no old ones.
  auto running = workspace_->observeRunningApplications(
      Foundation::NSKeyValueObservingOptionNew,
      [this, &changes](const AppKit::NSWorkspaceRunningApplicationsChange& change) {
        std::lock_guard lock(mutex_);
        changes.push_back(change);
      });
  runUntilIdle();
  // First is hidden and shown again before it ends, all in one job. That gives two visibility
  // entries and, for the end, one removal.
  query("changes", [first](World& world) {
    world.setHidden(first, true);
    world.setHidden(first, true);  // no change: nothing told
    world.setHidden(first, false);
    world.terminate(first);
  });
  auto second = app("Second");
  runUntilIdle();
  // Held to the end of the test because the vectors are read directly here. It is the last local
  // declared, so it is released before the observations are destroyed.
  std::lock_guard lock(mutex_);
  EXPECT_EQ(visibility, (std::vector<std::string>{"hide First", "unhide First"}));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].kind, Foundation::NSKeyValueChange::removal);
  // The removal is told although its old value was not asked for, so the change carries its kind
  // but no list of what was removed.
  EXPECT_EQ(changes[0].oldValue, std::nullopt);
  EXPECT_EQ(changes[1].kind, Foundation::NSKeyValueChange::insertion);
  ASSERT_TRUE(changes[1].newValue);
  // The new value holds just the application that was launched, not the whole list of running
  // ones.
  ASSERT_EQ(changes[1].newValue->size(), 1u);
  EXPECT_EQ(changes[1].newValue->front().processIdentifier, second);
}

}  // namespace
