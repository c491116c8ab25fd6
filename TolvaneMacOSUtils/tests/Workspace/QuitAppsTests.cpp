// Quitting applications over the simulated desktop: which are selected, how
// they end, and the two that are only closed (Finder and this program).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

using namespace tolvane;
using SimulatedDesktop::World;
using SimulatedDesktop::WorldEvent;
namespace Workspace = tolvane::NSWorkspace;
using Workspace::QuitAppOptions;

namespace {

// Sets up a world of six applications, this process among them, and a script in place of the
// osascript launcher. The effects of quitApps show in three places: the requests in the world's
// journal, the list of running applications, and the file the script writes.
class QuitAppsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  QuitAppsTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    seed(R"({
      "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
      "applications": [
        { "bundleIdentifier": "com.apple.finder", "name": "Finder" },
        { "bundleIdentifier": "com.example.regular", "name": "Regular" },
        { "bundleIdentifier": "com.example.utility", "name": "Utility", "activationPolicy": "accessory" },
        { "bundleIdentifier": "com.example.background", "name": "Background", "activationPolicy": "prohibited" }
      ]
    })");
    // This process, under the program's own bundle identifier.
    query("register", [](World& world) {
      world.registerProcess(selfPid(),
                            {.bundleIdentifier = ReverseDNS::current().rawValue(), .localizedName = "Tests"});
      world.launch({.localizedName = "Nameless"});  // no bundle identifier
    });
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()));
    installApplication();
    // `osascript` records its arguments.
    auto script = folder_ / "env";
    // The arguments are gathered in a partial file that is renamed at the end, so once the record
    // exists it is complete and a test may read it without waiting again. A NUL after each
    // argument keeps spaces and line breaks inside an argument apart from the borders between
    // them.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '"
                          << (folder_ / "partial").string() << "'; done\nmv '" << (folder_ / "partial").string()
                          << "' '" << record().string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    AppleScript::Settings settings;
    settings.osascriptLauncher = Foundation::URL::fileURL(script.string());
    AppleScript::setSettings(settings);
  }
  // The settings are global, so they go back to the defaults for the next test. This body runs
  // before folder_ is destroyed, so the launcher no longer names the script when its folder goes.
  ~QuitAppsTest() override { AppleScript::setSettings({}); }

  std::filesystem::path record() const { return folder_ / "arguments"; }
  std::vector<std::string> osascriptArguments() const {
    std::ifstream file(record(), std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::vector<std::string> arguments;
    std::string all = buffer.str();
    std::size_t start = 0;
    // A piece counts when its NUL is found: "osascript\0-e\0" has a NUL at 9 and one at 12, hence
    // two arguments. Text after the last NUL is ignored, and a missing file gives an empty list.
    for (std::size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
      arguments.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return arguments;
  }
  // The names of the applications still running, in launch order.
  std::vector<std::string> running() {
    std::vector<std::string> names;
    for (const auto& app : query("apps", [](World& world) { return world.runningApplications(); })) {
      names.push_back(app.localizedName);
    }
    return names;
  }
  // "Name force" for each termination request, in order.
  std::vector<std::string> requests() {
    std::vector<std::string> found;
    auto journal = query("journal", [](World& world) { return world.journal(); });
    for (const auto& event : journal) {
      if (event.kind != "terminationRequested") continue;
      // The name is looked up by process identifier after the event. The world still knows
      // applications that have ended, which is why "Regular false" can be listed when Regular no
      // longer runs. An unknown process becomes a question mark.
      auto app = query("app", [pid = event.pid](World& world) { return world.application(pid); });
      found.push_back((app ? app->localizedName : "?") + " " + event.fields.at("force"));
    }
    return found;
  }

  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::LoggingScope logging_;
};

TEST_F(QuitAppsTest, AnEmptyOptionSetQuitsNothing) {
  Workspace::quitApps(QuitAppOptions{}, Workspace::defaultExceptions());
  runUntilIdle();
  EXPECT_TRUE(requests().empty());
  EXPECT_FALSE(std::filesystem::exists(record()));
  EXPECT_EQ(running().size(), 6u);
}

TEST_F(QuitAppsTest, RegularAppsAreAskedFinderAndThisProgramOnlyClosed) {
  auto first = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 40}, {300, 200}}, "First");
  auto second = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 40}, {300, 200}}, "Second");
  first->orderFront();
  second->orderFront();
  runUntilIdle();

  Workspace::quitApps(QuitAppOptions{QuitAppOptions::regularApps}, Workspace::defaultExceptions());
  runUntilIdle();
  // False means asked, not forced. The nameless application is selected too: it was launched
  // without a policy and counts as regular. The order is that of launching, and Finder and this
  // process are missing because they are closed and not asked.
  EXPECT_EQ(requests(), (std::vector<std::string>{"Regular false", "Nameless false"}));
  EXPECT_EQ(running(), (std::vector<std::string>{"Finder", "Utility", "Background", "Tests"}));
  EXPECT_TRUE(first->isClosed());
  EXPECT_TRUE(second->isClosed());
  // The launcher is a real child process, so virtual time says nothing about it and the test has
  // to wait in real time.
  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return std::filesystem::exists(record()); }));
  EXPECT_EQ(osascriptArguments(),
            (std::vector<std::string>{"osascript", "-e", "tell application \"Finder\" to close every window"}));
}

TEST_F(QuitAppsTest, ForceQuitForceTerminatesButStillOnlyClosesFinder) {
  Workspace::quitApps(
      QuitAppOptions{static_cast<std::uint8_t>(QuitAppOptions::regularApps | QuitAppOptions::utilityApps |
                                               QuitAppOptions::backgroundOnlyApps | QuitAppOptions::forceQuit)},
      Workspace::defaultExceptions());
  runUntilIdle();
  EXPECT_EQ(requests(), (std::vector<std::string>{"Regular true", "Utility true", "Background true", "Nameless true"}));
  EXPECT_EQ(running(), (std::vector<std::string>{"Finder", "Tests"}));
  // Finder's windows are closed by the script even under forceQuit. Waiting for the record also
  // lets the script finish its work before folder_ is removed.
  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return std::filesystem::exists(record()); }));
}

TEST_F(QuitAppsTest, ExceptionsNeedABundleIdentifier) {
  // The empty identifier would match an application without one if the two were treated alike.
  // They are not: Nameless is still asked to quit below.
  Workspace::BundleIDs except{Workspace::BundleID("com.example.regular"), Workspace::BundleID("com.apple.finder"),
                              Workspace::BundleID("")};
  Workspace::quitApps(QuitAppOptions{QuitAppOptions::regularApps}, except);
  runUntilIdle();
  // Finder is excepted, so not even closed; the nameless one cannot be.
  EXPECT_EQ(requests(), (std::vector<std::string>{"Nameless false"}));
  EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(QuitAppsTest, OnlyTheSelectedPoliciesAreQuit) {
  Workspace::quitApps(QuitAppOptions{QuitAppOptions::utilityApps}, Workspace::defaultExceptions());
  runUntilIdle();
  EXPECT_EQ(requests(), (std::vector<std::string>{"Utility false"}));
  Workspace::quitApps(QuitAppOptions{8}, Workspace::defaultExceptions());  // a bit without meaning
  runUntilIdle();
  // The journal keeps earlier requests, so the same single entry after the second call means that
  // this call added none.
  EXPECT_EQ(requests(), (std::vector<std::string>{"Utility false"}));
}

TEST_F(QuitAppsTest, AFailedFinderScriptIsLogged) {
  AppleScript::Settings settings;
  settings.osascriptLauncher = Foundation::URL::fileURL((folder_ / "missing").string());
  AppleScript::setSettings(settings);
  // Finder is left out of the exceptions, so its close script is attempted, and the launcher set
  // above names a file that does not exist.
  Workspace::quitApps(QuitAppOptions{QuitAppOptions::regularApps}, {Workspace::BundleID("com.example.regular")});
  auto logged = [this] {
    for (const auto& text : logging_.systemLog().texts()) {
      if (text.find("Couldn't close all windows of the app") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(tolvane::testing::waitUntil(logged));
  // Runs what quitApps left for the main loop before the fixture is taken down.
  runUntilIdle();
}

}  // namespace
