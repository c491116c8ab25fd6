// The Caps Lock mapping conflicts on the simulated desktop: the keyboards
// the world's HID event system lists name the mappings of the current
// host's preferences.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreFoundation/CFPreferences.hpp"
#include "IOKit/IOHIDEventSystemClient.hpp"
#include "SimulatedDesktop/SimulatedHIDEventSystem.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace tolvane;

namespace {

class CapsLockConflictsWorldTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  CapsLockConflictsWorldTest() {
    IOKit::installHIDEventSystemService(std::make_shared<SimulatedDesktop::SimulatedHIDEventSystem>(sharedLink()));
  }
  ~CapsLockConflictsWorldTest() override { IOKit::installHIDEventSystemService(nullptr); }

  static void mapCapsLock(const std::string& identifier, std::uint64_t target) {
    CoreFoundation::PropertyList::Array mappings{CoreFoundation::PropertyList::Dictionary{
        {"HIDKeyboardModifierMappingSrc", CoreFoundation::Number::uint64(0x700000039)},
        {"HIDKeyboardModifierMappingDst", CoreFoundation::Number::uint64(target)}}};
    CoreFoundation::CFPreferencesSetValue("com.apple.keyboard.modifiermapping." + identifier, mappings,
                                          ".GlobalPreferences", CoreFoundation::kCFPreferencesCurrentUser,
                                          CoreFoundation::kCFPreferencesCurrentHost);
  }

  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
};

TEST_F(CapsLockConflictsWorldTest, TheWorldsKeyboardsNameTheirMappings) {
  query("keyboards", [](SimulatedDesktop::World& world) {
    world.hidKeyboards() = {{1452, 834, 1, "Magic Keyboard"}, {1133, 50475, 2, "MX Keys"}};
  });
  mapCapsLock("1452-834-1", 0x700000029);
  mapCapsLock("1133-50475-9", 0x7000000E3);
  mapCapsLock("0-0-0", 0x7000000E0);
  EXPECT_EQ(HyperKeyDiagnosticLogger::capsLockModifierMappingConflicts(),
            (std::vector<std::string>{"Caps Lock -> Escape (Magic Keyboard)", "Caps Lock -> Left Command (MX Keys)",
                                      "Caps Lock -> Left Control"}));
  // A keyboard that goes away leaves its mapping without a name.
  query("keyboards", [](SimulatedDesktop::World& world) { world.hidKeyboards().erase(world.hidKeyboards().begin()); });
  EXPECT_EQ(HyperKeyDiagnosticLogger::capsLockModifierMappingConflicts().front(),
            "Caps Lock -> Escape (Keyboard 1452-834-1)");
}

}  // namespace
