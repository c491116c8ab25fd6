// Ending, hiding and opening applications through the simulated workspace,
// and its frontmost-application observation.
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

// Seeds three applications that cover the cases used below: A runs as an accessory, B runs as a
// regular application and is in front, and C is installed but not running. The tests act through
// workspace_ and then check either its answers or the world's own state and journal.
class SimulatedWorkspaceControlTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedWorkspaceControlTest() {
    seed(R"({
      "applications": [
        { "self": true, "name": "Tests" },
        { "bundleIdentifier": "com.example.a", "name": "A", "activationPolicy": "accessory" },
        { "bundleIdentifier": "com.example.b", "name": "B" },
        { "bundleIdentifier": "com.example.c", "bundlePath": "/Applications/C.app", "name": "C", "running": false }
      ],
      "frontmost": "com.example.b"
    })");
  }
  // Gives the first match as a snapshot, or nullopt when nothing with that identifier runs. Tests
  // dereference the result directly where the application must be running, and test it as a bool
  // where it must be gone.
  std::optional<AppKit::NSRunningApplication> running(const std::string& bundleIdentifier) {
    auto found = workspace_.runningApplicationsWithBundleIdentifier(bundleIdentifier);
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  // The lambda returns the journal by value, so the erasing works on a copy and the world keeps
  // all its events. The order of the remaining events is the order in which they were journaled.
  std::vector<WorldEvent> events(const std::string& kind) {
    auto journal = query("journal", [](World& world) { return world.journal(); });
    std::erase_if(journal, [&kind](const WorldEvent& event) { return event.kind != kind; });
    return journal;
  }

  SimulatedWorkspace workspace_{sharedLink(), selfPid()};
};

TEST_F(SimulatedWorkspaceControlTest, SnapshotsCarryTheActivationPolicy) {
  EXPECT_EQ(running("com.example.a")->activationPolicy, AppKit::NSApplicationActivationPolicy::accessory);
  EXPECT_EQ(running("com.example.b")->activationPolicy, AppKit::NSApplicationActivationPolicy::regular);
}

TEST_F(SimulatedWorkspaceControlTest, TerminatingEndsASimulatedApplicationAndJournalsHow) {
  // The second argument is the force flag and ends up in the journal as text. A is asked first and
  // B second, so requests[0] must read "false" and requests[1] "true".
  ASSERT_TRUE(workspace_.terminateApplication(*running("com.example.a"), false));
  ASSERT_TRUE(workspace_.terminateApplication(*running("com.example.b"), true));
  EXPECT_FALSE(running("com.example.a"));
  EXPECT_FALSE(running("com.example.b"));
  auto requests = events("terminationRequested");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].fields.at("force"), "false");
  EXPECT_EQ(requests[1].fields.at("force"), "true");
  EXPECT_EQ(requests[1].fields.at("sender"), std::to_string(selfPid()));
}

TEST_F(SimulatedWorkspaceControlTest, ARealProcessIsNeverForcedAndAnEndedOneCannotBeAsked) {
  auto self = *workspace_.runningApplication(selfPid());
  // The test process is itself among the running applications, so a forced end that was carried
  // out would take the test down. The call must answer false and leave the process listed.
  EXPECT_FALSE(workspace_.terminateApplication(self, true));
  EXPECT_TRUE(workspace_.runningApplication(selfPid()));
  auto a = *running("com.example.a");
  ASSERT_TRUE(workspace_.terminateApplication(a, false));
  // The snapshot in a was taken while A ran and stays usable as an argument after the end. Both
  // requests with it must now be refused instead of reaching some other process.
  EXPECT_FALSE(workspace_.terminateApplication(a, false));
  EXPECT_FALSE(workspace_.hideApplication(a));
}

TEST_F(SimulatedWorkspaceControlTest, HidingAndOpeningFiles) {
  ASSERT_TRUE(workspace_.hideApplication(*running("com.example.b")));
  // Reads the flag from the world itself, so the result does not depend on the workspace's own
  // isApplicationHidden(). An application that is not found counts as not hidden and fails the
  // check.
  EXPECT_TRUE(query("hidden", [](World& world) {
    for (const auto& app : world.runningApplications()) {
      if (app.bundleIdentifier == "com.example.b") return app.hidden;
    }
    return false;
  }));
  // The seed says /Applications/C.app, but the bundle is reached below rootFolder(). C does not
  // run yet, so finding it afterwards shows that opening its bundle launched it.
  EXPECT_TRUE(workspace_.openFile(Foundation::URL::fileURL((rootFolder() / "Applications/C.app").string(), true)));
  EXPECT_TRUE(running("com.example.c"));
  // Two refusals: a file URL whose application the seed does not hold, and a URL that is no file
  // URL at all.
  EXPECT_FALSE(workspace_.openFile(Foundation::URL::fileURL("/System/Library/CoreServices/ScreenSaverEngine.app")));
  EXPECT_FALSE(workspace_.openFile(*Foundation::URL::fromString("https://example.com/")));
}

TEST_F(SimulatedWorkspaceControlTest, AHiddenApplicationIsToldHiddenAndUnhidingShowsItAgain) {
  auto b = *running("com.example.b");
  EXPECT_FALSE(workspace_.isApplicationHidden(b));
  ASSERT_TRUE(workspace_.hideApplication(b));
  EXPECT_TRUE(workspace_.isApplicationHidden(b));
  ASSERT_TRUE(workspace_.unhideApplication(b));
  EXPECT_FALSE(workspace_.isApplicationHidden(b));
  // Unhiding one that is not hidden is asked all the same and changes nothing.
  EXPECT_TRUE(workspace_.unhideApplication(b));
  // Two calls to unhide returned true, but one event is expected, because the second found B
  // already shown.
  EXPECT_EQ(events("unhideApplication").size(), 1u);
  auto a = *running("com.example.a");
  ASSERT_TRUE(workspace_.terminateApplication(a, true));
  EXPECT_FALSE(workspace_.unhideApplication(a));
  EXPECT_FALSE(workspace_.isApplicationHidden(a));
}

TEST_F(SimulatedWorkspaceControlTest, TheFrontmostObservationTellsTheCurrentOneThenEachChange) {
  // Guards told, which the handler fills while the test body also reads it.
  std::mutex mutex;
  std::vector<std::string> told;
  auto observation =
      workspace_.observeFrontmostApplication([&](const std::optional<AppKit::NSRunningApplication>& app) {
        std::lock_guard lock(mutex);
        told.push_back(app ? app->localizedName.value_or("?") : "none");
      });
  ASSERT_TRUE(observation);
  runUntilIdle();
  auto a = running("com.example.a")->processIdentifier;
  auto b = running("com.example.b")->processIdentifier;
  // B is told on registration, before this job. The four calls then give A, nothing, B and none:
  // when B ends, A still runs but is an accessory and does not take the front. Changes made within
  // one job are still told one by one.
  query("changes", [a, b](World& world) {
    world.activate(a);
    world.activate(a);  // no change: not told
    world.activate(b);
    world.terminate(b);  // nothing regular left in front
  });
  runUntilIdle();
  {
    // The inner scope gives the lock back before the observation is reset and the world changes
    // again, so a handler that still has to run is not blocked by the test.
    std::lock_guard lock(mutex);
    EXPECT_EQ(told, (std::vector<std::string>{"B", "A", "B", "none"}));
  }
  // Ending the observation is allowed to settle before A is activated. The size staying at 4 then
  // shows that the later change was not told.
  observation.reset();
  runUntilIdle();
  query("later", [a](World& world) { world.activate(a); });
  runUntilIdle();
  std::lock_guard lock(mutex);
  EXPECT_EQ(told.size(), 4u);
}

TEST_F(SimulatedWorkspaceControlTest, ARunningApplicationIsActivatedWithItsOptions) {
  // activate() on a running application takes no workspace argument, so the simulated one is
  // installed first for it to go through. The last line of the test uninstalls it again.
  AppKit::NSWorkspace::install(std::make_shared<SimulatedWorkspace>(sharedLink(), selfPid()));
  struct Case {
    std::string bundleIdentifier;
    AppKit::NSApplicationActivationOptions options;
    std::string journaled;
  };
  // The options are journaled as a decimal number: none gives 0, all windows gives 1, and both
  // together give 3, which is 1 | 2. B is in front at the start, so the order A, B, A makes each
  // case a real change of the front.
  const std::vector<Case> cases = {
      {"com.example.a", {}, "0"},
      {"com.example.b", AppKit::NSApplicationActivationOptions::activateAllWindows(), "1"},
      {"com.example.a",
       AppKit::NSApplicationActivationOptions::activateAllWindows() |
           AppKit::NSApplicationActivationOptions::activateIgnoringOtherApps(),
       "3"},
  };
  for (const auto& [bundleIdentifier, options, journaled] : cases) {
    SCOPED_TRACE(bundleIdentifier + " " + journaled);
    auto application = *running(bundleIdentifier);
    ASSERT_TRUE(application.activate(options));
    EXPECT_EQ(query("frontmost", [](World& world) { return world.frontmost(); }), application.processIdentifier);
    // The journal keeps growing over the cases, so the newest request is the one at the back.
    auto requested = events("activationRequested");
    ASSERT_FALSE(requested.empty());
    EXPECT_EQ(requested.back().pid, application.processIdentifier);
    EXPECT_EQ(requested.back().fields.at("options"), journaled);
    EXPECT_EQ(requested.back().fields.at("sender"), std::to_string(selfPid()));
  }
  // An application that ended cannot be asked; the front stays.
  auto b = *running("com.example.b");
  ASSERT_TRUE(workspace_.terminateApplication(b, true));
  // Read after B has ended, so that the comparison below covers the refused activation alone and
  // not the effect of the ending.
  auto front = query("frontmost", [](World& world) { return world.frontmost(); });
  EXPECT_FALSE(b.activate());
  EXPECT_EQ(query("frontmost", [](World& world) { return world.frontmost(); }), front);
  AppKit::NSWorkspace::install(nullptr);
}

}  // namespace
