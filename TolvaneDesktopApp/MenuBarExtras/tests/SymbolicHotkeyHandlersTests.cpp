// The system's symbolic hotkeys as the pages read and switch them off, over
// the world's table and the layouts of the default world.
#include "TolvaneDesktopApp/MenuBarExtras/SymbolicHotkeyHandlers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CoreFoundation/CFPreferences.hpp"
#include "MenuBarExtrasTestSupport.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Hotkey = IPCClientMetadata::Hotkey;

// The event flags' family bits.
constexpr std::uint32_t kCommand = 0x100000;
constexpr std::uint32_t kControl = 0x40000;
constexpr std::uint32_t kOption = 0x80000;
constexpr std::uint32_t kCapsLock = 0x10000;
constexpr std::uint32_t kFn = 0x800000;

// Writes entries into the world's hotkey table and reads back both the world's own state and the
// stored preference. The two are checked apart, because a refused switch must leave both as they
// were.
class SymbolicHotkeyHandlersTest : public tolvane::testing::MenuBarExtrasFixture {
 protected:
  // An entry holds the enabled state, a character, a key code and the modifier flags. Setting an
  // identifier again replaces what a test gave it before.
  void entry(std::uint32_t identifier, SimulatedDesktop::SymbolicHotKeyEntry value) {
    query("table",
          [identifier, value](SimulatedDesktop::World& world) { world.symbolicHotKeys().set(identifier, value); });
  }
  bool enabled(std::uint32_t identifier) {
    return query("enabled", [identifier](SimulatedDesktop::World& world) {
      return world.symbolicHotKeys().isEnabled(identifier);
    });
  }
  // Empty as long as nothing was stored, which is how the tests see that a failed request wrote no
  // preference.
  std::optional<CoreFoundation::PropertyList> persisted() {
    return CoreFoundation::CFPreferencesCopyValue("AppleSymbolicHotKeys", "com.apple.symbolichotkeys",
                                                  CoreFoundation::kCFPreferencesCurrentUser,
                                                  CoreFoundation::kCFPreferencesAnyHost);
  }
  // The name goes into the JSON as it is, so a test can send names the handler does not know.
  std::string status(const std::string& name) {
    auto reply = call("hotkey.symbolicHotkeyStatus", R"({"symbolicHotkey":")" + name + R"("})");
    return reply.json.value_or("error: " + reply.error.value_or(""));
  }
  std::string disable(const std::string& name) {
    auto reply = call("hotkey.disableSymbolicHotkey", R"({"symbolicHotkey":")" + name + R"("})");
    return reply.json.value_or("error: " + reply.error.value_or(""));
  }
  // Encodes the shortcut with the IPC encoder, so the cases need not spell out its JSON. The
  // replies are compared as whole strings, so the order of the fields around it matters.
  static std::string global(const Shortcut& shortcut) {
    return JSON::encoder().encode(Hotkey{Keyboard::Scope::global, shortcut});
  }

  // Declared before config_, whose initialiser needs the path. Members are destroyed in reverse
  // order, so the environment setting ends before the folder does.
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
};

TEST_F(SymbolicHotkeyHandlersTest, TheStatusIsTheCombinationForTheCurrentLayouts) {
  struct Case {
    const char* what;
    const char* layout;
    std::string name;
    std::uint32_t identifier;
    SimulatedDesktop::SymbolicHotKeyEntry entry;
    std::string expected;
  };
  // In the cases with 0xFFFF the key comes from the key code and the layout: code 0 is "a" in the
  // US layout, and "ф" with the fallback "a" in the Russian one. Of the flags only the real
  // modifiers are left: kCommand | kCapsLock | kFn gives Command alone.
  const std::vector<Case> cases{
      {"command space",
       "com.apple.keylayout.US",
       "spotlight",
       64,
       {true, 0x20, 49, kCommand},
       R"({"isEnabled":true,"hotkey":)" + global(Shortcut::keyEquivalent(Modifiers::command(), " ")) + "}"},
      {"control left, fn added by the arrow",
       "com.apple.keylayout.Russian",
       "spaceLeft",
       79,
       {true, 0xFFFF, 123, kControl | kFn},
       R"({"isEnabled":true,"hotkey":)" + global(Shortcut::keyEquivalent(Modifiers::control(), "ArrowLeft")) + "}"},
      {"off, with its combination",
       "com.apple.keylayout.US",
       "spaceRight",
       81,
       {false, 0xFFFF, 124, kControl},
       R"({"isEnabled":false,"hotkey":)" + global(Shortcut::keyEquivalent(Modifiers::control(), "ArrowRight")) + "}"},
      {"caps lock and fn dropped",
       "com.apple.keylayout.US",
       "commandTab",
       1,
       {true, 0xFFFF, 0, kCommand | kCapsLock | kFn},
       R"({"isEnabled":true,"hotkey":)" + global(Shortcut::keyEquivalent(Modifiers::command(), "a")) + "}"},
      {"a letter in another layout has the ASCII fallback",
       "com.apple.keylayout.Russian",
       "commandShiftTab",
       2,
       {true, 0xFFFF, 0, kOption},
       R"({"isEnabled":true,"hotkey":)" + global(Shortcut::keyEquivalent(Modifiers::option(), "ф", "a")) + "}"},
      {"no modifiers",
       "com.apple.keylayout.US",
       "gameOverlay",
       260,
       {true, 0xFFFF, 122, 0},
       R"({"isEnabled":true,"hotkey":)" + global(Shortcut::keyEquivalent("F1")) + "}"},
  };
  // All cases share one world, but each has its own identifier, so an entry left by an earlier
  // case cannot answer for a later one.
  for (const auto& c : cases) {
    ASSERT_TRUE(keyboard().setInputSource(c.layout));
    // Lets the change of layout take effect before the status is asked for.
    runUntilIdle();
    entry(c.identifier, c.entry);
    EXPECT_EQ(status(c.name), c.expected) << c.what;
  }
}

TEST_F(SymbolicHotkeyHandlersTest, WithoutACombinationNothingIsSwitchedOff) {
  // No entry at all: the system gives no combination.
  EXPECT_NE(status("spotlight").find("error: "), std::string::npos);
  EXPECT_NE(disable("spotlight").find("error: "), std::string::npos);
  // A key with no label in either layout: the shortcut's own error.
  entry(64, {true, 0xFFFF, 110, kCommand});
  // The combination is worked out before anything is switched off, so this error leaves the hotkey
  // enabled and the preference unwritten.
  EXPECT_EQ(disable("spotlight"), "error: Single step keyboard shortcut must specify a non-empty key equivalent");
  EXPECT_TRUE(enabled(64));
  EXPECT_FALSE(persisted());
}

TEST_F(SymbolicHotkeyHandlersTest, DisablingRepliesTheCombinationAndARefusalWritesNoPreference) {
  entry(64, {true, 0x20, 49, kCommand});
  // Only the next attempt fails. The first disable below meets the refusal and the second goes
  // through; the code 1000 does not appear in the reply.
  query("fail", [](SimulatedDesktop::World& world) { world.symbolicHotKeys().failNextSetEnabled(64, 1000); });
  EXPECT_EQ(disable("spotlight"), "error: Cannot disable symbolic hotkey");
  EXPECT_TRUE(enabled(64));
  EXPECT_FALSE(persisted());
  // Unlike the status, this reply has no isEnabled field.
  const auto expected = R"({"hotkey":)" + global(Shortcut::keyEquivalent(Modifiers::command(), " ")) + "}";
  EXPECT_EQ(disable("spotlight"), expected);
  EXPECT_FALSE(enabled(64));
  EXPECT_TRUE(persisted());
  // Already off: switched off again, the stored combination replied.
  EXPECT_EQ(disable("spotlight"), expected);
}

TEST_F(SymbolicHotkeyHandlersTest, ANameInAnotherCaseIsNoName) {
  entry(64, {true, 0x20, 49, kCommand});
  // The first two differ from a known name only in case, the third is no known name at all; all
  // three fail while decoding, before the table matters.
  for (const char* name : {"Spotlight", "SPOTLIGHT", "launchpad"}) {
    EXPECT_NE(status(name).find("Failed to decode request"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tolvane
