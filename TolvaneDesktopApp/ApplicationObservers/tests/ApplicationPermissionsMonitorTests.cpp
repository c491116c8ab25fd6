// The program's application object makes the permissions monitor once: one
// start-up snapshot, and one push per announced change however often the
// set-up runs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Dispatch/Notify.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

// Fixture that catches the permission snapshots at the menu-bar services instead of sending them.
// The services are set for the whole process, so the destructor puts empty ones back.
class ProgramPermissionsMonitorTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ProgramPermissionsMonitorTest() {
    seed(R"({"applications": [ { "self": true, "name": "Tests" } ], "frontmost": "self"})");
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    MenuBarExtras::Services services;
    services.clock = time().continuous();
    // The lambda holds its own share of the list and not `this`, so a push that runs late still
    // has a valid list to write to.
    services.sendPermissionsSnapshot = [sent = sent_](PermissionsSnapshotRequestInput input) -> Async<void> {
      sent->push_back(std::move(input));
      co_return;
    };
    MenuBarExtras::setServices(std::move(services));
  }
  ~ProgramPermissionsMonitorTest() override {
    // The application ends on the main loop, and the loop is drained before the services are
    // replaced, so pending work still finds the services it started with.
    onMain([this] { application_.reset(); });
    runUntilIdle();
    MenuBarExtras::setServices({});
  }

  std::shared_ptr<std::vector<PermissionsSnapshotRequestInput>> sent_ =
      std::make_shared<std::vector<PermissionsSnapshotRequestInput>>();
  tolvane::testing::TemporaryFolder folder_{"program-permissions"};
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  // Declared after folder_ and config_ because members are initialized in order: the configuration
  // folder is already redirected when the application is made. environment() is static, as it runs
  // before the fixture is complete.
  std::optional<ApplicationObservers::Application> application_{std::in_place, 1000, environment()};

 private:
  static ApplicationObservers::Application::Environment environment() {
    ApplicationObservers::Application::Environment environment;
    environment.defaults = Defaults(Foundation::NSUserDefaults::suite("com.tolvane.tests", "program"));
    return environment;
  }
};

TEST_F(ProgramPermissionsMonitorTest, TheMonitorIsMadeOnceAndPushesAtStartAndAtEachChange) {
  onMain([this] {
    // Called twice in the same turn of the main loop; a second monitor would show as a second
    // start-up snapshot.
    application_->setUpPermissionsMonitor();
    application_->setUpPermissionsMonitor();
  });
  runUntilIdle();
  ASSERT_EQ(sent_->size(), 1u);
  EXPECT_EQ(sent_->front().statuses.size(), 13u);
  // One post must add one push, from 1 to 2; two monitors listening would have added two.
  onMain([] { Dispatch::notify_post("com.apple.tcc.access.changed"); });
  runUntilIdle();
  EXPECT_EQ(sent_->size(), 2u);
}

}  // namespace
}  // namespace tolvane
