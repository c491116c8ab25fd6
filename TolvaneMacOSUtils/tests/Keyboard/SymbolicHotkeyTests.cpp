#include "TolvaneMacOSUtils/Keyboard/SymbolicHotkey.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "ApplicationServices/EventService.hpp"
#include "CoreFoundation/CFPreferences.hpp"
#include "Shortcut/ShortcutTestSupport.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/SimulatedSymbolicHotKeys.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using ApplicationServices::CGEventFlags;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using SimulatedDesktop::SymbolicHotKeyEntry;
using SimulatedDesktop::World;
using tolvane::testing::failureReason;

namespace {

using Dictionary = PropertyList::Dictionary;

// One posted combination, and whether the hot key was enabled then.
struct PostedHotkey {
  ApplicationServices::CGKeyCode keyCode;
  std::uint64_t flags;
  bool enabledWhenPosted;
  bool operator==(const PostedHotkey&) const = default;
};

class SymbolicHotkeyTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SymbolicHotkeyTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    ApplicationServices::installSymbolicHotKeyService(
        std::make_shared<SimulatedDesktop::SimulatedSymbolicHotKeys>(sharedLink()));
    query("table", [](World& world) {
      auto& table = world.symbolicHotKeys();
      table.set(64, {true, 0x20, 49, 0x100000});      // ⌘ space
      table.set(79, {false, 0xFFFF, 123, 0x840000});  // ⌃ ← (fn is the arrow's)
    });
  }
  ~SymbolicHotkeyTest() override { ApplicationServices::installSymbolicHotKeyService(nullptr); }

  // A recording poster: it notes each combination and hands its key-down
  // to the world as the posting path will, unless told to fail.
  SymbolicHotkey::PerformEnvironment environment(SymbolicHotkey hotkey, bool creates = true) {
    auto posted = posted_;
    auto link = sharedLink();
    return {[posted, link, hotkey, creates](ApplicationServices::CGKeyCode keyCode, CGEventFlags flags) {
              if (!creates) return false;
              bool enabled = link->query(
                  "enabled", [hotkey](World& world) { return world.symbolicHotKeys().isEnabled(hotkey.identifier); });
              posted->push_back({keyCode, flags.rawValue, enabled});
              link->query("post",
                          [keyCode, flags](World& world) { world.symbolicHotKeys().keyPosted(1, keyCode, flags); });
              return true;
            },
            time().continuous(), MainActor::executor()};
  }
  bool enabledInWorld(SymbolicHotkey::CGSSymbolicHotKey identifier) {
    return query("enabled", [identifier](World& world) { return world.symbolicHotKeys().isEnabled(identifier); });
  }
  std::vector<std::uint32_t> performed() {
    return query("performed", [](World& world) {
      std::vector<std::uint32_t> identifiers;
      for (const auto& entry : world.symbolicHotKeys().performed()) identifiers.push_back(entry.identifier);
      return identifiers;
    });
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> texts;
    for (const auto& record : logging_.systemLog().records()) {
      if (record.type == Log::SystemLogType::error) texts.push_back(record.text);
    }
    return texts;
  }
  std::optional<PropertyList> persisted() {
    return CoreFoundation::CFPreferencesCopyValue("AppleSymbolicHotKeys", "com.apple.symbolichotkeys",
                                                  CoreFoundation::kCFPreferencesCurrentUser,
                                                  CoreFoundation::kCFPreferencesAnyHost);
  }
  void persist(PropertyList value) {
    CoreFoundation::CFPreferencesSetValue("AppleSymbolicHotKeys", std::move(value), "com.apple.symbolichotkeys",
                                          CoreFoundation::kCFPreferencesCurrentUser,
                                          CoreFoundation::kCFPreferencesAnyHost);
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  std::shared_ptr<std::vector<PostedHotkey>> posted_ = std::make_shared<std::vector<PostedHotkey>>();
};

TEST_F(SymbolicHotkeyTest, TheShortcutIsTheTablesKeyWithItsFlagsAsModifiers) {
  EXPECT_EQ(SymbolicHotkey::spotlight.shortcut(), (SymbolicHotkey::Shortcut{49, Keyboard::Modifiers::command()}));
  EXPECT_EQ(SymbolicHotkey::spaceLeft.shortcut(),
            (SymbolicHotkey::Shortcut{123, {Keyboard::Modifiers::control(), Keyboard::Modifiers::fn()}}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(SymbolicHotkeyTest, AnUnknownIdentifierHasNoShortcutAndLogsOneErrorNamingIt) {
  EXPECT_FALSE(SymbolicHotkey(65).shortcut());
  auto logged = errors();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Cannot get value for symbolic hotkey with identifier 65"), std::string::npos) << logged[0];
}

TEST_F(SymbolicHotkeyTest, ThePredefinedIdentifiers) {
  EXPECT_EQ(SymbolicHotkey::commandTab.identifier, 1u);
  EXPECT_EQ(SymbolicHotkey::commandShiftTab.identifier, 2u);
  EXPECT_EQ(SymbolicHotkey::spotlight.identifier, 64u);
  EXPECT_EQ(SymbolicHotkey::spaceLeft.identifier, 79u);
  EXPECT_EQ(SymbolicHotkey::spaceRight.identifier, 81u);
  EXPECT_EQ(SymbolicHotkey::gameOverlay.identifier, 260u);
}

TEST_F(SymbolicHotkeyTest, EnableAndDisableChangeTheTableOrFailWithTheirMessage) {
  EXPECT_TRUE(SymbolicHotkey::spotlight.isEnabled());
  SymbolicHotkey::spotlight.disable();
  EXPECT_FALSE(SymbolicHotkey::spotlight.isEnabled());
  SymbolicHotkey::spotlight.enable();
  EXPECT_TRUE(enabledInWorld(64));
  query("fail", [](World& world) {
    world.symbolicHotKeys().failNextSetEnabled(64, 1000);
    world.symbolicHotKeys().failNextSetEnabled(64, 1000);
  });
  EXPECT_EQ(failureReason([] { SymbolicHotkey::spotlight.disable(); }), "Cannot disable symbolic hotkey");
  EXPECT_THROW(SymbolicHotkey::spotlight.enable(), CommonError<Log::Domains::DesktopUtils>);
  EXPECT_TRUE(enabledInWorld(64));
  // An identifier the table does not hold cannot be enabled either.
  EXPECT_EQ(failureReason([] { SymbolicHotkey(65).enable(); }), "Cannot enable symbolic hotkey");
  EXPECT_FALSE(SymbolicHotkey(65).isEnabled());
}

TEST_F(SymbolicHotkeyTest, AFailureNamesItsSourceByTheModuleAndTheBaseNameWhateverItsFolder) {
  // SymbolicHotkey.cpp sits in src/Keyboard/: the folder is no part of the file id.
  try {
    SymbolicHotkey(65).enable();
    FAIL() << "no error";
  } catch (const CommonError<Log::Domains::DesktopUtils>& error) {
    EXPECT_EQ(error.location().file.text(), "TolvaneMacOSUtils/SymbolicHotkey.cpp");
  }
}

TEST_F(SymbolicHotkeyTest, PerformingAnEnabledHotKeyPostsOneCombinationAndStartsNoTask) {
  SymbolicHotkey::spotlight.perform(environment(SymbolicHotkey::spotlight));
  EXPECT_EQ(*posted_, (std::vector<PostedHotkey>{{49, 0x100000, true}}));
  EXPECT_EQ(performed(), std::vector<std::uint32_t>{64});
  runFor(1s);
  EXPECT_TRUE(enabledInWorld(64));
  auto changes = query("journal", [](World& world) {
    return std::count_if(world.journal().begin(), world.journal().end(),
                         [](const auto& event) { return event.kind == "symbolicHotKeyEnabled"; });
  });
  EXPECT_EQ(changes, 0);
}

TEST_F(SymbolicHotkeyTest, PerformingADisabledHotKeyEnablesItPostsAndDisablesItTwentyMillisecondsLater) {
  SymbolicHotkey::spaceLeft.perform(environment(SymbolicHotkey::spaceLeft));
  // The flags go through the modifier set and back: control and fn.
  EXPECT_EQ(*posted_, (std::vector<PostedHotkey>{{123, 0x840000, true}}));
  EXPECT_EQ(performed(), std::vector<std::uint32_t>{79});
  runFor(19ms);
  EXPECT_TRUE(enabledInWorld(79));
  runFor(1ms);
  EXPECT_FALSE(enabledInWorld(79));
}

TEST_F(SymbolicHotkeyTest, TheSystemsPosterPerformsTheHotKeyThroughTheWorld) {
  ApplicationServices::installEventService(
      std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
  struct Uninstall {
    ~Uninstall() { ApplicationServices::installEventService(nullptr); }
  } uninstall;
  SymbolicHotkey::PerformEnvironment system{SymbolicHotkey::hidEventPoster(), time().continuous(),
                                            MainActor::executor()};
  SymbolicHotkey::spotlight.perform(system);
  // The disabled one is enabled while its key goes in, and disabled after.
  SymbolicHotkey::spaceLeft.perform(system);
  runUntilIdle();
  EXPECT_EQ(performed(), (std::vector<std::uint32_t>{64, 79}));
  auto posted = query("posted", [](World& world) { return world.keyboard().postedEvents(); });
  ASSERT_EQ(posted.size(), 4U);
  const std::vector<std::pair<ApplicationServices::CGEventType, std::uint64_t>> expected{
      {ApplicationServices::kCGEventKeyDown, 0x100000},
      {ApplicationServices::kCGEventKeyUp, 0x100000},
      {ApplicationServices::kCGEventKeyDown, 0x840000},
      {ApplicationServices::kCGEventKeyUp, 0x840000}};
  for (std::size_t index = 0; index < posted.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(posted[index].poster, selfPid());
    EXPECT_EQ(posted[index].entry.location, ApplicationServices::kCGHIDEventTap);
    EXPECT_EQ(posted[index].event.type(), expected[index].first);
    EXPECT_EQ(posted[index].event.flags().rawValue, expected[index].second);
    EXPECT_EQ(posted[index].event.getIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode),
              index < 2 ? 49 : 123);
  }
  EXPECT_TRUE(enabledInWorld(79));
  runFor(20ms);
  EXPECT_FALSE(enabledInWorld(79));
}

TEST_F(SymbolicHotkeyTest, WhenEnablingFailsNothingIsPostedAndThePerformFailsWithIt) {
  query("fail", [](World& world) { world.symbolicHotKeys().failNextSetEnabled(79, 1000); });
  EXPECT_EQ(failureReason([this] { SymbolicHotkey::spaceLeft.perform(environment(SymbolicHotkey::spaceLeft)); }),
            "Cannot enable symbolic hotkey");
  EXPECT_TRUE(posted_->empty());
  runFor(1s);
  EXPECT_FALSE(enabledInWorld(79));
  EXPECT_TRUE(performed().empty());
}

TEST_F(SymbolicHotkeyTest, AnUnpostableCombinationFailsAndStillDisablesATemporarilyEnabledHotKey) {
  EXPECT_EQ(failureReason([this] {
              SymbolicHotkey::spaceLeft.perform(environment(SymbolicHotkey::spaceLeft, /*creates=*/false));
            }),
            "Cannot post key event");
  EXPECT_TRUE(enabledInWorld(79));
  runFor(20ms);
  EXPECT_FALSE(enabledInWorld(79));
}

TEST_F(SymbolicHotkeyTest, AnUnreadableHotKeyIsNotPerformedAndLogsBothLines) {
  SymbolicHotkey(99).perform(environment(SymbolicHotkey(99)));
  EXPECT_TRUE(posted_->empty());
  auto logged = errors();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("Cannot get value for symbolic hotkey with identifier 99"), std::string::npos);
  EXPECT_NE(logged[1].find("Cannot get values for symbolic hotkey"), std::string::npos);
}

TEST_F(SymbolicHotkeyTest, DisablingPersistentlyWritesOnlyTheEntrysEnabledFlag) {
  struct Row {
    const char* name;
    std::optional<PropertyList> before;
    PropertyList after;
  };
  const PropertyList otherEntry(Dictionary{{"enabled", Number::int64(1)}, {"value", Dictionary{{"type", "standard"}}}});
  const std::vector<Row> rows{
      {"no preference", std::nullopt, Dictionary{{"64", Dictionary{{"enabled", Number::int64(0)}}}}},
      {"entry with other keys",
       Dictionary{{"64", Dictionary{{"enabled", Number::int64(1)}, {"value", Dictionary{{"type", "standard"}}}}},
                  {"79", otherEntry}},
       Dictionary{{"64", Dictionary{{"enabled", Number::int64(0)}, {"value", Dictionary{{"type", "standard"}}}}},
                  {"79", otherEntry}}},
      {"not a dictionary", PropertyList("garbage"), Dictionary{{"64", Dictionary{{"enabled", Number::int64(0)}}}}},
      {"entry not a dictionary", Dictionary{{"64", "garbage"}, {"79", otherEntry}},
       Dictionary{{"64", Dictionary{{"enabled", Number::int64(0)}}}, {"79", otherEntry}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    query("reset", [](World& world) { world.symbolicHotKeys().set(64, {true, 0x20, 49, 0x100000}); });
    if (row.before) {
      persist(*row.before);
    } else {
      CoreFoundation::CFPreferencesSetValue("AppleSymbolicHotKeys", std::nullopt, "com.apple.symbolichotkeys",
                                            CoreFoundation::kCFPreferencesCurrentUser,
                                            CoreFoundation::kCFPreferencesAnyHost);
    }
    SymbolicHotkey::spotlight.disablePersistently();
    EXPECT_FALSE(enabledInWorld(64));
    EXPECT_EQ(persisted(), row.after);
  }
}

TEST_F(SymbolicHotkeyTest, AFailingDisableWritesNoPreference) {
  query("fail", [](World& world) { world.symbolicHotKeys().failNextSetEnabled(260, 1000); });
  query("entry", [](World& world) { world.symbolicHotKeys().set(260, {true, 0xFFFF, 5, 0x100000}); });
  EXPECT_EQ(failureReason([] { SymbolicHotkey::gameOverlay.disablePersistently(); }), "Cannot disable symbolic hotkey");
  EXPECT_FALSE(persisted());
  // The identifier is written in decimal without leading zeros.
  SymbolicHotkey::gameOverlay.disablePersistently();
  EXPECT_EQ(persisted(), PropertyList(Dictionary{{"260", Dictionary{{"enabled", Number::int64(0)}}}}));
}

}  // namespace
