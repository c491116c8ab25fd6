// The HID device manager on the simulated desktop: opening refused without
// Input Monitoring or while another process holds the keyboards, the
// strokes' values to every stream, the callback and the manager ending with
// the last stream, the key events, and the Caps Lock lock state.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "IOKit/IOHIDManager.hpp"
#include "SimulatedDesktop/SimulatedHIDSystem.hpp"
#include "SimulatedDesktop/SimulatedIORegistry.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneHyperKey/HID+DeviceManager.hpp"
#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace {

namespace SD = SimulatedDesktop;
namespace DH = tolvane::HID;

TEST(HIDKeyEventSourceTest, KeyboardPageUsagesBecomeKeyEvents) {
  struct Case {
    DH::Value value;
    std::optional<DH::KeyEvent> event;
  };
  const std::vector<Case> cases{
      {{7, 0x39, 1}, DH::KeyEvent::keyDown(57)},
      {{7, 0x39, 0}, DH::KeyEvent::keyUp(57)},
      {{7, 0x04, 1}, DH::KeyEvent::keyDown(4)},
      {{7, 0xF0, 0}, DH::KeyEvent::keyUp(0xF0)},
      {{7, 0x03, 1}, std::nullopt},
      {{7, 0xF1, 1}, std::nullopt},
      {{1, 0x39, 1}, std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(DH::KeyEventSource::keyEvent(entry.value), entry.event)
        << entry.value.usagePage << ":" << entry.value.usage << "=" << entry.value.integerValue;
  }
}

class HIDDeviceManagerTest : public SD::testing::DesktopFixture {
 protected:
  HIDDeviceManagerTest() {
    IOKit::installHIDSystemService(std::make_shared<SD::SimulatedHIDSystem>(sharedLink(), selfPid()));
    IOKit::installIORegistryService(std::make_shared<SD::SimulatedIORegistry>(sharedLink()));
  }
  ~HIDDeviceManagerTest() override {
    collectors_.clear();
    runUntilIdle();
    try {
      DH::DeviceManager::closeHIDManager();
    } catch (const DH::Error&) {
    }
    IOKit::installHIDSystemService(nullptr);
    IOKit::installIORegistryService(nullptr);
  }

  void grantInputMonitoring() {
    query("grant", [pid = selfPid()](SD::World& world) {
      world.permissions().grant({pid, SD::PermissionKind::inputMonitoring});
    });
  }
  void stroke(ApplicationServices::CGKeyCode key, bool pressed) {
    query("stroke", [=](SD::World& world) { world.hidSystem().reportKey(key, pressed); });
    runUntilIdle();
  }
  // Collects a stream's elements on the main actor until the handle goes.
  template <class T>
  std::shared_ptr<std::vector<T>> collect(tolvane::AsyncStream<T> stream) {
    auto values = std::make_shared<std::vector<T>>();
    collectors_.push_back(tolvane::AnyTask(tolvane::MainActor::startTask([stream, values]() -> tolvane::Async<void> {
      while (true) {
        auto next = co_await stream.next();
        if (!next) break;
        values->push_back(*next);
      }
    })));
    runUntilIdle();
    return values;
  }

  std::vector<tolvane::AnyTask> collectors_;
};

TEST_F(HIDDeviceManagerTest, WithoutInputMonitoringOpeningFailsAndNothingIsCached) {
  try {
    DH::DeviceManager::useOrOpenHIDManager();
    FAIL() << "opening should fail";
  } catch (const DH::Error& error) {
    EXPECT_EQ(error.errorCase(), DH::Error::Case::missingInputMonitoringPermissions);
  }
  EXPECT_FALSE(DH::DeviceManager::isOpen());
  EXPECT_THROW(DH::DeviceManager::setCapsLockState(true), DH::Error);
}

TEST_F(HIDDeviceManagerTest, AnotherProcessHoldingTheKeyboardsIsExclusiveAccess) {
  grantInputMonitoring();
  query("hold", [](SD::World& world) { world.hidSystem().setExclusiveAccess(1); });
  try {
    DH::DeviceManager::useOrOpenHIDManager();
    FAIL() << "opening should fail";
  } catch (const DH::Error& error) {
    EXPECT_EQ(error.errorCase(), DH::Error::Case::exclusiveAccessEnabled);
  }
  EXPECT_FALSE(DH::DeviceManager::isOpen());
}

TEST_F(HIDDeviceManagerTest, TwoStreamsGetEveryValueAndTheLastOneClosesTheManager) {
  grantInputMonitoring();
  auto first = collect(DH::DeviceManager::inputValues());
  auto keys = collect(DH::KeyEventSource::keyEvents());
  EXPECT_TRUE(DH::DeviceManager::isOpen());
  EXPECT_TRUE(DH::DeviceManager::isInputValueCallbackInstalled());
  stroke(57, true);
  stroke(57, false);
  EXPECT_EQ(*first, (std::vector<DH::Value>{{7, 0x39, 1}, {7, 0x39, 0}}));
  EXPECT_EQ(*keys, (std::vector<DH::KeyEvent>{DH::KeyEvent::keyDown(57), DH::KeyEvent::keyUp(57)}));
  collectors_.erase(collectors_.begin());
  runUntilIdle();
  EXPECT_TRUE(DH::DeviceManager::isInputValueCallbackInstalled());
  stroke(0, true);
  EXPECT_EQ(first->size(), 2U);
  EXPECT_EQ(keys->back(), DH::KeyEvent::keyDown(4));
  collectors_.clear();
  runUntilIdle();
  EXPECT_FALSE(DH::DeviceManager::isInputValueCallbackInstalled());
  EXPECT_FALSE(DH::DeviceManager::isOpen());
  EXPECT_EQ(DH::DeviceManager::subscriptionCount(), 0U);
}

TEST_F(HIDDeviceManagerTest, ClosingWithoutAManagerDoesNothing) {
  EXPECT_NO_THROW(DH::DeviceManager::closeHIDManager());
  EXPECT_FALSE(DH::DeviceManager::isOpen());
}

TEST_F(HIDDeviceManagerTest, TheCapsLockStateIsSetWithInputMonitoring) {
  grantInputMonitoring();
  DH::DeviceManager::setCapsLockState(true);
  EXPECT_TRUE(query("state", [](SD::World& world) { return world.hidSystem().capsLockState(); }));
  DH::DeviceManager::setCapsLockState(false);
  EXPECT_FALSE(query("state", [](SD::World& world) { return world.hidSystem().capsLockState(); }));
}

}  // namespace
