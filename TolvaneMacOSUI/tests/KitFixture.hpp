#pragma once

#include <memory>
#include <string>

#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::MacOSUI::testing {

// A kit test on the simulated desktop: every simulated backend installed
// for this process, its own application, and user defaults in a private
// folder of the test's.
class KitFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // Seeds `json`, then installs the backends and the application.
  void start(std::string_view json) {
    seed(json);
    // The test process runs as an application, whether the seed names it or not.
    query("self", [](SimulatedDesktop::World& world) {
      if (!world.application(selfPid())) world.registerProcess(selfPid(), {.localizedName = "Tests"});
    });
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    server_ = installApplication();
    runUntilIdle();
  }

  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  std::shared_ptr<SimulatedDesktop::SimulatedWindowServer> server_;
};

}  // namespace tolvane::MacOSUI::testing
