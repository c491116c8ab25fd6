// Application blocking over the program's adapters on the simulated
// desktop: the workspace quits and reopens the world's applications.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FocusTestSupport.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusSystemEnvironment.hpp"

namespace tolvane {
namespace {

constexpr std::string_view kFocusDesktopSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane-m.macos",
    "activationPolicy": "accessory" } ]
})";

class FocusDesktopTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  FocusDesktopTest() {
    seed(kFocusDesktopSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    textEdit_ = launch({.bundleIdentifier = "com.apple.TextEdit",
                        .bundlePath = "/Applications/TextEdit.app",
                        .localizedName = "TextEdit"});
    dock_ = launch({.bundleIdentifier = "com.apple.dock", .localizedName = "Dock"});
    agent_ = launch({.bundleIdentifier = "com.example.menu",
                     .localizedName = "Menu Agent",
                     .activationPolicy = SimulatedDesktop::ActivationPolicy::accessory});
    auto environment = makeSystemFocusEnvironment();
    environment.clock = time().continuous();
    // The helper and the backend are not part of this world.
    environment.websiteBlocking = websites_;
    environment.activity = activity_;
    environment.distributedNotifications = nullptr;
    environment.ownBundleIdentifier = "com.tolvane-m.macos";
    focus_ = Focus::make(std::move(environment));
  }
  ~FocusDesktopTest() override {
    focus_.reset();
    runUntilIdle();
  }

  std::vector<pid_t> journaled(const std::string& kind) {
    return query("journal", [kind](SimulatedDesktop::World& world) {
      std::vector<pid_t> pids;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) pids.push_back(event.pid);
      }
      return pids;
    });
  }

  pid_t textEdit_ = 0;
  pid_t dock_ = 0;
  pid_t agent_ = 0;
  std::shared_ptr<focus_testing::RecordingWebsiteBlocking> websites_ =
      std::make_shared<focus_testing::RecordingWebsiteBlocking>();
  std::shared_ptr<focus_testing::RecordingActivity> activity_ = std::make_shared<focus_testing::RecordingActivity>();
  std::shared_ptr<Focus> focus_;
};

TEST_F(FocusDesktopTest, AllowModeWithAnEmptyListQuitsTheRegularAppsButNeverTheDockOrAnAgent) {
  Focus::SessionInput input;
  input.id = "s1";
  input.title = "Deep work";
  input.mode = Focus::Mode::allow;
  focus_->beginSession(input);
  runUntilIdle();
  EXPECT_EQ(journaled("terminationRequested"), std::vector<pid_t>{textEdit_});
  EXPECT_EQ(focus_->appBlocker().terminatedAppURLs().count("com.apple.TextEdit"), 1u);
  EXPECT_EQ(websites_->journal, (std::vector<std::string>{"start active"}));
}

TEST_F(FocusDesktopTest, ABlockListedAgentIsLeftRunning) {
  Focus::SessionInput input;
  input.id = "s1";
  input.title = "Deep work";
  input.appBundleIdentifiers = {"com.example.menu", "com.apple.dock"};
  focus_->beginSession(input);
  runUntilIdle();
  EXPECT_TRUE(journaled("terminationRequested").empty());
}

}  // namespace
}  // namespace tolvane
