// The program's application object installs a real frontmost history: it
// follows the workspace's frontmost application and replaces any earlier
// history.
#include <gtest/gtest.h>

#include <memory>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane {
namespace {

class ProgramFrontmostHistoryTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ProgramFrontmostHistoryTest() {
    seed(R"({"applications": [ { "self": true, "name": "Tests" },
                               { "bundleIdentifier": "com.example.Editor", "name": "Editor" } ],
             "frontmost": "self"})");
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
  }
  ~ProgramFrontmostHistoryTest() override {
    NSWorkspace::setFrontmostEntityHistory(nullptr);
    runUntilIdle();
  }

  tolvane::testing::TemporaryFolder folder_{"program-history"};
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  ApplicationObservers::Application application_{1000, environment()};

 private:
  static ApplicationObservers::Application::Environment environment() {
    ApplicationObservers::Application::Environment environment;
    environment.defaults = Defaults(Foundation::NSUserDefaults::suite("com.tolvane.tests", "program"));
    return environment;
  }
};

TEST_F(ProgramFrontmostHistoryTest, TheInstalledHistoryFollowsTheFrontmostApplication) {
  ASSERT_EQ(NSWorkspace::frontmostEntityHistory(), nullptr);
  onMain([this] {
    application_.installFrontmostEntityHistory(5);
    return 0;
  });
  auto history = NSWorkspace::frontmostEntityHistory();
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->capacity(), 5u);
  auto editor = query("editor", [](SimulatedDesktop::World& world) {
    for (const auto& app : world.runningApplications()) {
      if (app.localizedName == "Editor") return app.pid;
    }
    return pid_t{0};
  });
  query("activate", [editor](SimulatedDesktop::World& world) { world.activate(editor); });
  runUntilIdle();
  ASSERT_EQ(history->entities().size(), 1u);
  EXPECT_EQ(history->entities().back().app.processIdentifier, editor);

  // A second installation replaces the first.
  onMain([this] {
    application_.installFrontmostEntityHistory(2);
    return 0;
  });
  ASSERT_NE(NSWorkspace::frontmostEntityHistory(), history);
  EXPECT_EQ(NSWorkspace::frontmostEntityHistory()->capacity(), 2u);
}

}  // namespace
}  // namespace tolvane
