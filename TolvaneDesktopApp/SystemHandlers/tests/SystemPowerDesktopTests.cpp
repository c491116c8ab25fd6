// The sleep and the appearance on the desktop itself: the power tool's
// stand-in on a served world journals the displays' and then the
// machine's sleep; the world's dark appearance step reaches the standard
// defaults the appearance question reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ApplicationServices/CGEventSourceFlags.hpp"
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
  // The command settings are static and would carry a test's tool path into the next test, so they
  // go back to their defaults here.
  ~SystemPowerDesktopTest() override { NSWorkspace::setSystemCommandSettings({}); }

  // Other events in the journal are left out, so the expected lists hold the two sleeps alone, in
  // the order they happened.
  std::vector<std::string> journalKinds() {
    auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
    std::vector<std::string> kinds;
    for (const auto& event : journal) {
      if (event.kind == "displaysSlept" || event.kind == "systemSlept") kinds.push_back(event.kind);
    }
    return kinds;
  }
  // Returns nothing when the world accepts the step and the refusal's text when it does not; the
  // tests below rely on this sense.
  std::optional<std::string> step(const std::string& json) {
    return sharedLink()->query(SimulatedDesktop::ApplyWorldStep{json, "(test)", selfPid(), std::nullopt, std::nullopt});
  }
};

TEST_F(SystemPowerDesktopTest, TheToolsStandInJournalsTheDisplaysThenTheMachine) {
  const std::filesystem::path tool = PMSET_PROGRAM;
  auto socket = serveWorld({tool.parent_path()});
  // The tool runs as a separate process and finds the served world through this variable, so it
  // must be set before the request starts the tool.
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

// The folder is empty, so the path names a tool that does not exist. The displays' sleep needs the
// same tool, yet the error comes only after 100 ms of virtual time: the request goes on to the
// machine's sleep and reports that failure.
TEST_F(SystemPowerDesktopTest, WithoutTheToolTheMachineSleepsFailsAfterTheWait) {
  TemporaryFolder folder;
  NSWorkspace::setSystemCommandSettings({Foundation::URL::fileURL((folder.path() / "pmset").string())});
  EXPECT_EQ(call("system.sleep"), (Reply{std::nullopt, "pmset cannot be found"}));
  EXPECT_EQ(elapsedMs(), 100);
}

TEST_F(SystemPowerDesktopTest, TheDarkAppearanceStepIsWhatTheAppearanceQuestionReads) {
  TemporaryFolder folder;
  // The settings folder is pointed at an empty one, so the answers do not depend on the account
  // that runs the tests.
  ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().c_str());
  EXPECT_EQ(call("system.getSystemAppearance"), success("\"light\""));
  EXPECT_EQ(step(R"({"step": "setSystemAppearance", "appearance": "dark"})"), std::nullopt);
  runUntilIdle();
  auto globals = query("globals", [](SimulatedDesktop::World& world) { return world.globalDefaults(); });
  ASSERT_TRUE(globals.contains("AppleInterfaceStyle"));
  EXPECT_EQ(call("system.getSystemAppearance"), success("\"dark\""));
  EXPECT_EQ(step(R"({"step": "setSystemAppearance", "appearance": "light"})"), std::nullopt);
  runUntilIdle();
  // Light is the absence of the key, not a value of its own, so the step back has to remove it.
  EXPECT_FALSE(query("globals", [](SimulatedDesktop::World& world) {
    return world.globalDefaults().contains("AppleInterfaceStyle");
  }));
  EXPECT_EQ(call("system.getSystemAppearance"), success("\"light\""));
}

TEST_F(SystemPowerDesktopTest, TheHeldKeysStepsAreWhatTheSleepsModifierWaitReads) {
  namespace AS = ApplicationServices;
  auto held = [] { return AS::CGEventSourceFlagsState(AS::kCGEventSourceStateCombinedSessionState).rawValue; };
  ASSERT_EQ(held(), 0U);
  EXPECT_EQ(step(R"({"step": "holdKeys", "keyCodes": [55, 56]})"), std::nullopt);
  runUntilIdle();
  // Each held key adds two bits. Releasing 56 below takes away 0x20000 and 0x2, which leaves
  // 0x100000 and 0x8 for key 55.
  EXPECT_EQ(held(), 0x100000U | 0x8U | 0x20000U | 0x2U);
  EXPECT_EQ(step(R"({"step": "releaseKeys", "keyCodes": [56]})"), std::nullopt);
  runUntilIdle();
  EXPECT_EQ(held(), 0x100000U | 0x8U);
  // A held Command key holds the machine's sleep back until the poll after
  // its release.
  SystemHandlers::Services services;
  // The displays' sleep ends at once and without an error, so the time measured is the request's
  // own waiting.
  services.sleepDisplays = []() -> Async<void> { co_return; };
  auto sleptAt = std::make_shared<std::optional<long long>>();
  services.sleepSystem = [this, sleptAt]() -> Async<void> {
    *sleptAt = elapsedMs();
    co_return;
  };
  useServices(std::move(services));
  auto slots = RequestHandlerSlots::notImplemented();
  SystemHandlers::replaceSystemHandlers(slots);
  auto entry = makeRequestHandlerTable(slots).at("system.sleep");
  auto task = startTask([entry]() -> Async<RequestHandlerResult> {
    auto call = entry("null", IPCComponent::backend(), RequestOptions{});
    co_return co_await std::move(call);
  });
  // The key is released at 290 ms and time then runs for 110 more, 400 in all. The sleep is
  // recorded at 400 ms, against the 100 ms the request takes when nothing is held.
  runFor(std::chrono::milliseconds(290));
  EXPECT_EQ(step(R"({"step": "releaseKeys", "keyCodes": [55]})"), std::nullopt);
  runUntilIdle();
  runFor(std::chrono::milliseconds(110));
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(*sleptAt, 400);
}

// Refused are a missing list, an empty one, codes outside 0 to 127, an entry that is not a number
// and the misspelt "keyCode".
TEST_F(SystemPowerDesktopTest, BadHeldKeysStepsAreRefused) {
  for (const char* json : {R"({"step": "holdKeys"})", R"({"step": "holdKeys", "keyCodes": []})",
                           R"({"step": "holdKeys", "keyCodes": [128]})", R"({"step": "releaseKeys", "keyCodes": [-1]})",
                           R"({"step": "holdKeys", "keyCodes": ["a"]})", R"({"step": "holdKeys", "keyCode": 55})"}) {
    SCOPED_TRACE(json);
    EXPECT_NE(step(json), std::nullopt);
  }
  // The text lists the codes 0 to 15, sixteen in all, which is the most one step takes; adding 16
  // makes seventeen and is refused. None of these keys is held, so releasing a key that is up is
  // no error.
  std::string sixteen = "0";
  for (int code = 1; code < 16; ++code) sixteen += ", " + std::to_string(code);
  EXPECT_EQ(step(R"({"step": "releaseKeys", "keyCodes": [)" + sixteen + "]}"), std::nullopt);
  EXPECT_NE(step(R"({"step": "releaseKeys", "keyCodes": [)" + sixteen + ", 16]}"), std::nullopt);
  EXPECT_EQ(step(R"({"step": "releaseKeys", "keyCodes": [127]})"), std::nullopt);
}

}  // namespace
}  // namespace tolvane::testing
