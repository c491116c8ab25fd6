// The program's application object makes the shared running-applications
// model at the applications observer's set-up and keeps it current with one
// iteration, however often the set-up runs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/NSWorkspace+RunningApplications.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

using Model = NSWorkspace::RunningApplications;

// Fixture with two seeded applications, the test process and an editor. The shared model is
// static, so it is reset on both sides of a test, and the destructor drains the loop first so that
// the ended iteration is gone before the model is.
class ProgramRunningApplicationsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ProgramRunningApplicationsTest() {
    seed(R"({"applications": [ { "self": true, "name": "Tests" },
                               { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app",
                                 "name": "Editor" } ],
             "frontmost": "self"})");
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    Model::resetSharedForTesting();
  }
  ~ProgramRunningApplicationsTest() override {
    application_.reset();
    runUntilIdle();
    Model::resetSharedForTesting();
  }

  tolvane::testing::TemporaryFolder folder_{"program-running"};
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  // Made after the redirected configuration folder, by member order, but before the constructor
  // body installs the simulated desktop; the observer is therefore set up in the test and not
  // here.
  std::optional<ApplicationObservers::Application> application_{std::in_place, 1000, environment()};

 private:
  static ApplicationObservers::Application::Environment environment() {
    ApplicationObservers::Application::Environment environment;
    environment.defaults = Defaults(Foundation::NSUserDefaults::suite("com.tolvane.tests", "program"));
    return environment;
  }
};

TEST_F(ProgramRunningApplicationsTest, TheSetUpFillsTheSharedModelAndKeepsItCurrentWithOneIteration) {
  auto center = AppKit::NSWorkspace::shared().notificationCenter();
  // The baseline: other parts may already observe this center, so the test compares differences
  // and not absolute counts.
  const auto before = center->observerCount();
  onMain([this] {
    application_->setUpApplicationsObserver();
    application_->setUpApplicationsObserver();
    return 0;
  });
  runUntilIdle();
  // One iteration: its did-hide and did-unhide observers.
  EXPECT_EQ(center->observerCount(), before + 2);
  // The process id is given out by the simulated world, so it is looked up by name; 0 would mean
  // that the editor was not found.
  auto editor = query("editor", [](SimulatedDesktop::World& world) {
    for (const auto& app : world.runningApplications()) {
      if (app.localizedName == "Editor") return app.pid;
    }
    return pid_t{0};
  });
  // Two applications are seeded and one is in the model. That it is the editor shows below, where
  // hiding the editor's process flips the flag of this very entry.
  ASSERT_EQ(Model::shared()->runningApplications().size(), 1u);
  EXPECT_FALSE(Model::shared()->runningApplications()[0].hidden);
  // The change is made in the simulated world and not in the model, so it has to travel through
  // the notification observers to be seen.
  query("hide", [editor](SimulatedDesktop::World& world) { world.setHidden(editor, true); });
  runUntilIdle();
  ASSERT_EQ(Model::shared()->runningApplications().size(), 1u);
  EXPECT_TRUE(Model::shared()->runningApplications()[0].hidden);

  // The object's end stops the iteration and its observers.
  application_.reset();
  runUntilIdle();
  // Back to the baseline: the iteration's two observers are both removed, not just left idle.
  EXPECT_EQ(center->observerCount(), before);
}

}  // namespace
}  // namespace tolvane
