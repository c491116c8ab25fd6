// The sleep and the appearance on the desktop itself: the power tool's
// stand-in on a served world journals the displays' and then the
// machine's sleep; the world's dark appearance step reaches the standard
// defaults the appearance question reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SimulatedDesktop/WorldRequests.hpp"
#include "SystemHandlersFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::testing {
namespace {

class SystemPowerDesktopTest : public SystemHandlersFixture {
 protected:
  ~SystemPowerDesktopTest() override { NSWorkspace::setSystemCommandSettings({}); }

  std::vector<std::string> journalKinds() {
    auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
    std::vector<std::string> kinds;
    for (const auto& event : journal) {
      if (event.kind == "displaysSlept" || event.kind == "systemSlept") kinds.push_back(event.kind);
    }
    return kinds;
  }
  std::optional<std::string> step(const std::string& json) {
    return sharedLink()->query(SimulatedDesktop::ApplyWorldStep{json, "(test)", selfPid(), std::nullopt, std::nullopt});
  }
};

TEST_F(SystemPowerDesktopTest, TheToolsStandInJournalsTheDisplaysThenTheMachine) {
  const std::filesystem::path tool = PMSET_PROGRAM;
  auto socket = serveWorld({tool.parent_path()});
  ScopedEnvironment desktop("TOLVANE_SIMULATED_DESKTOP", socket.c_str());
  NSWorkspace::setSystemCommandSettings({Foundation::URL::fileURL(tool.string())});
  auto slots = RequestHandlerSlots::notImplemented();
  SystemHandlers::replaceSystemHandlers(slots);
  auto entry = makeRequestHandlerTable(slots).at("system.sleep");
  auto task = startTask([entry]() -> Async<RequestHandlerResult> {
    auto call = entry("null", IPCComponent::backend(), RequestOptions{});
    co_return co_await std::move(call);
  });
  // The tool is a process of its own, which the idle check does not see:
  // virtual time moves in small steps until the request ends.
  EXPECT_TRUE(waitUntil([&] {
    runFor(std::chrono::milliseconds(5));
    return task.isFinished();
  }));
  EXPECT_FALSE(waitForValue(task));
  EXPECT_EQ(journalKinds(), (std::vector<std::string>{"displaysSlept", "systemSlept"}));
}

TEST_F(SystemPowerDesktopTest, WithoutTheToolTheMachineSleepsFailsAfterTheWait) {
  TemporaryFolder folder;
  NSWorkspace::setSystemCommandSettings({Foundation::URL::fileURL((folder.path() / "pmset").string())});
  EXPECT_EQ(call("system.sleep"), (Reply{std::nullopt, "pmset cannot be found"}));
  EXPECT_EQ(elapsedMs(), 100);
}

TEST_F(SystemPowerDesktopTest, TheDarkAppearanceStepIsWhatTheAppearanceQuestionReads) {
  TemporaryFolder folder;
  ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().c_str());
  EXPECT_EQ(call("system.getSystemAppearance"), success("\"light\""));
  EXPECT_EQ(step(R"({"step": "setSystemAppearance", "appearance": "dark"})"), std::nullopt);
  runUntilIdle();
  auto globals = query("globals", [](SimulatedDesktop::World& world) { return world.globalDefaults(); });
  ASSERT_TRUE(globals.contains("AppleInterfaceStyle"));
  EXPECT_EQ(call("system.getSystemAppearance"), success("\"dark\""));
  EXPECT_EQ(step(R"({"step": "setSystemAppearance", "appearance": "light"})"), std::nullopt);
  runUntilIdle();
  EXPECT_FALSE(query("globals", [](SimulatedDesktop::World& world) {
    return world.globalDefaults().contains("AppleInterfaceStyle");
  }));
  EXPECT_EQ(call("system.getSystemAppearance"), success("\"light\""));
}

}  // namespace
}  // namespace tolvane::testing
