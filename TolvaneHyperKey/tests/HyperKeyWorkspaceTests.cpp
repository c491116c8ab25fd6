// The screen lock and sleep observation on the simulated desktop: the
// world's lock, unlock, sleep and wake reach the four closures on the main
// actor, the screen lock is read on wake, and a released observation hears
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/CGSession.hpp"
#include "Foundation/DistributedNotificationCenter.hpp"
#include "SimulatedDesktop/SimulatedDistributedNotifications.hpp"
#include "SimulatedDesktop/SimulatedSession.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneHyperKey/HyperKey+Workspace.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace {

namespace CF = CoreFoundation;
namespace SD = SimulatedDesktop;
namespace HW = tolvane::HyperKey::Workspace;

TEST(HyperKeyScreenLockedFlagTest, TheFlagIsABoolOrANumberAndFalseOtherwise) {
  struct Case {
    const char* name;
    std::optional<CF::PropertyList::Dictionary> session;
    bool locked;
  };
  const std::vector<Case> cases{
      {"no dictionary", std::nullopt, false},
      {"empty", CF::PropertyList::Dictionary{}, false},
      {"no key", CF::PropertyList::Dictionary{{"kCGSSessionOnConsoleKey", true}}, false},
      {"true", CF::PropertyList::Dictionary{{"CGSSessionScreenIsLocked", true}}, true},
      {"false", CF::PropertyList::Dictionary{{"CGSSessionScreenIsLocked", false}}, false},
      {"number 1", CF::PropertyList::Dictionary{{"CGSSessionScreenIsLocked", CF::Number::int32(1)}}, true},
      {"number 0", CF::PropertyList::Dictionary{{"CGSSessionScreenIsLocked", CF::Number::int32(0)}}, false},
      {"text", CF::PropertyList::Dictionary{{"CGSSessionScreenIsLocked", CF::PropertyList("yes")}}, false},
  };
  for (const auto& entry : cases) EXPECT_EQ(HW::screenLockedFlag(entry.session), entry.locked) << entry.name;
}

class HyperKeyWorkspaceTest : public SD::testing::DesktopFixture {
 protected:
  HyperKeyWorkspaceTest() {
    AppKit::NSWorkspace::install(std::make_shared<SD::SimulatedWorkspace>(sharedLink(), selfPid()));
    Foundation::installDistributedNotificationService(
        std::make_shared<SD::SimulatedDistributedNotifications>(sharedLink(), selfPid()));
    ApplicationServices::installSessionService(std::make_shared<SD::SimulatedSession>(sharedLink()));
  }
  ~HyperKeyWorkspaceTest() override {
    observation_.reset();
    runUntilIdle();
    ApplicationServices::installSessionService(nullptr);
    Foundation::installDistributedNotificationService(nullptr);
  }

  void observe() {
    HW::EventObservation::Closures closures;
    closures.onWake = [this](bool locked) { record(locked ? "wake locked" : "wake unlocked"); };
    closures.onScreenLock = [this] { record("lock"); };
    closures.onScreenUnlock = [this] { record("unlock"); };
    closures.onSleep = [this] { record("sleep"); };
    observation_ = std::make_unique<HW::EventObservation>(std::move(closures));
    runUntilIdle();
  }
  void record(const std::string& event) {
    EXPECT_TRUE(tolvane::MainActor::isMainThread()) << event;
    events_.push_back(event);
  }
  void act(const char* name, bool (SD::WorldHIDSystem::*change)()) {
    query(name, [change](SD::World& world) { (world.hidSystem().*change)(); });
    runUntilIdle();
  }

  std::unique_ptr<HW::EventObservation> observation_;
  std::vector<std::string> events_;
};

TEST_F(HyperKeyWorkspaceTest, AWakeWhileLockedSaysSoAndTheUnlockFollows) {
  observe();
  act("lock", &SD::WorldHIDSystem::lockScreen);
  act("sleep", &SD::WorldHIDSystem::sleep);
  act("wake", &SD::WorldHIDSystem::wake);
  act("unlock", &SD::WorldHIDSystem::unlockScreen);
  act("sleep", &SD::WorldHIDSystem::sleep);
  act("wake", &SD::WorldHIDSystem::wake);
  EXPECT_EQ(events_, (std::vector<std::string>{"lock", "sleep", "wake locked", "unlock", "sleep", "wake unlocked"}));
}

TEST_F(HyperKeyWorkspaceTest, AReleasedObservationHearsNothing) {
  observe();
  observation_.reset();
  act("lock", &SD::WorldHIDSystem::lockScreen);
  act("sleep", &SD::WorldHIDSystem::sleep);
  act("wake", &SD::WorldHIDSystem::wake);
  act("unlock", &SD::WorldHIDSystem::unlockScreen);
  EXPECT_TRUE(events_.empty());
}

TEST_F(HyperKeyWorkspaceTest, TheSessionTellsTheLockOnlyWhileLocked) {
  EXPECT_FALSE(HW::isScreenLocked());
  act("lock", &SD::WorldHIDSystem::lockScreen);
  EXPECT_TRUE(HW::isScreenLocked());
  act("unlock", &SD::WorldHIDSystem::unlockScreen);
  EXPECT_FALSE(HW::isScreenLocked());
}

}  // namespace
