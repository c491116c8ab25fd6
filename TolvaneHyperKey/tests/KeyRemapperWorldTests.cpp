// The key remapper on the simulated desktop's keyboards: the merge into
// each keyboard's own table, the failures gathered, the reset, and the
// monitors that remap keyboards connected later and forget removed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IOKit/IOHIDEventSystemClient.hpp"
#include "SimulatedDesktop/SimulatedHIDEventSystem.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneHyperKey/HID+SystemCient.hpp"
#include "TolvaneHyperKey/KeyRemapper.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace {

namespace CF = CoreFoundation;
namespace SD = SimulatedDesktop;
using RKey = tolvane::HID::Key;
using Remapper = tolvane::KeyRemapper;
using UsageMap = Remapper::UsageMap;

constexpr std::uint64_t kCapsLock = 0x700000039;
constexpr std::uint64_t kF20 = 0x70000006F;
constexpr std::uint64_t kEscape = 0x700000029;
constexpr std::uint64_t kLeftCommand = 0x7000000E3;
constexpr std::uint64_t kLeftOption = 0x7000000E2;

class KeyRemapperWorldTest : public SD::testing::DesktopFixture {
 protected:
  KeyRemapperWorldTest() {
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
    IOKit::installHIDEventSystemService(std::make_shared<SD::SimulatedHIDEventSystem>(sharedLink()));
    Remapper::resetForTesting();
  }
  ~KeyRemapperWorldTest() override {
    Remapper::resetForTesting();
    runUntilIdle();
    // The monitors' streams ended with the record, and the last one closed
    // the client.
    EXPECT_FALSE(tolvane::HID::SystemClient::isOpen());
    EXPECT_EQ(tolvane::HID::SystemClient::subscriptionCount(), 0U);
    IOKit::installHIDEventSystemService(nullptr);
  }

  void connect(std::uint32_t location, const std::string& product, bool refuses = false) {
    query("connect", [=](SD::World& world) {
      world.hidSystem().connectKeyboard({1452, 834, location, product}, {false, refuses});
    });
  }
  void disconnect(std::uint32_t location) {
    query("disconnect", [=](SD::World& world) { world.hidSystem().disconnectKeyboard(location); });
  }
  // A keyboard's table as the world applies it.
  UsageMap table(std::uint32_t location) {
    return query("table", [=](SD::World& world) {
      auto mapping = world.hidSystem().keyMapping(SD::WorldHIDSystem::kRegistryIdBase + location);
      return UsageMap(mapping.begin(), mapping.end());
    });
  }
  void writeTable(std::uint32_t location, const CF::PropertyList& value) {
    query("write", [=](SD::World& world) {
      world.hidSystem().setProperty(SD::WorldHIDSystem::kRegistryIdBase + location, "UserKeyMapping", value);
    });
  }
  bool logged(const std::string& text) const {
    auto texts = logging_.systemLog().texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  std::vector<std::string> loggedLines(const std::string& text) const {
    std::vector<std::string> lines;
    for (const auto& line : logging_.systemLog().texts()) {
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  tolvane::testing::LoggingScope logging_;
};

TEST_F(KeyRemapperWorldTest, WithoutKeyboardsTheMapIsRecordedAndALaterKeyboardGetsIt) {
  Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
  EXPECT_EQ(Remapper::activeKeyMap(), (tolvane::HyperKey::KeyMap{{RKey::capsLock, RKey::f20}}));
  EXPECT_TRUE(Remapper::remappedLocationIDs().empty());
  EXPECT_FALSE(logged("Skipped keyboards"));
  runUntilIdle();
  connect(7, "Magic Keyboard");
  runUntilIdle();
  EXPECT_EQ(table(7), (UsageMap{{kCapsLock, kF20}}));
  EXPECT_EQ(Remapper::remappedLocationIDs(), (std::set<std::int64_t>{7}));
  EXPECT_EQ(Remapper::keyboardsWithActiveKeyMap(), (std::vector<tolvane::HID::Keyboard>{{"Magic Keyboard"}}));
}

TEST_F(KeyRemapperWorldTest, OneRefusingKeyboardOfTwoIsSkippedWithAWarning) {
  connect(1, "Built-in");
  connect(2, "Stubborn", true);
  Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
  EXPECT_EQ(table(1), (UsageMap{{kCapsLock, kF20}}));
  EXPECT_TRUE(table(2).empty());
  EXPECT_EQ(Remapper::remappedLocationIDs(), (std::set<std::int64_t>{1}));
  auto warnings = loggedLines("Skipped keyboards that could not be remapped");
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_NE(warnings.front().find("Stubborn"), std::string::npos) << warnings.front();
  EXPECT_NE(warnings.front().find("Remapped Count"), std::string::npos) << warnings.front();
  EXPECT_NE(warnings.front().find('1'), std::string::npos) << warnings.front();
}

TEST_F(KeyRemapperWorldTest, EveryKeyboardRefusingFailsWithTheJoinedNamesAndLeavesNoRecord) {
  // An earlier map, recorded with no keyboard present, goes too.
  Remapper::mapKeysOnKeyboards({{RKey::leftOption, RKey::f20}});
  connect(1, "First", true);
  connect(2, "Second", true);
  try {
    Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
    FAIL() << "the remap should fail";
  } catch (const Remapper::Error& error) {
    EXPECT_EQ(error.errorCase(), Remapper::Error::Case::failedToRemapKeys);
    EXPECT_EQ(error.keyboardName(), "First, Second");
  }
  EXPECT_TRUE(Remapper::activeKeyMap().empty());
  EXPECT_EQ(loggedLines("Failed to map keys on all keyboards").size(), 1U);
  // The reset pass tried every keyboard (each refused again, without our remap).
  EXPECT_EQ(loggedLines("Skipped key map reset for keyboard without our remap").size(), 2U);
}

TEST_F(KeyRemapperWorldTest, TheMapMergesIntoTheTableAndTheResetRemovesOnlyOurSources) {
  connect(1, "Built-in");
  writeTable(1, Remapper::userKeyMappingProperty({{kCapsLock, kEscape}, {kLeftCommand, kLeftOption}}));
  Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
  EXPECT_EQ(table(1), (UsageMap{{kCapsLock, kF20}, {kLeftCommand, kLeftOption}}));
  EXPECT_TRUE(logged("capsLock\u2192f20"));
  EXPECT_EQ(Remapper::resetKeyMapOnKeyboards(), (tolvane::HyperKey::KeyMap{{RKey::capsLock, RKey::f20}}));
  EXPECT_EQ(table(1), (UsageMap{{kLeftCommand, kLeftOption}}));
  EXPECT_TRUE(Remapper::activeKeyMap().empty());
  // Nothing recorded: a second reset touches nothing.
  EXPECT_TRUE(Remapper::resetKeyMapOnKeyboards().empty());
}

TEST_F(KeyRemapperWorldTest, AResetRefusedByARemappedKeyboardThrowsAfterTryingAll) {
  connect(1, "Built-in");
  connect(2, "External");
  Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
  query("refuse", [](SD::World& world) { world.hidSystem().setTraits(2, {false, true}); });
  try {
    Remapper::resetKeyMapOnKeyboards();
    FAIL() << "the reset should fail";
  } catch (const Remapper::Error& error) {
    EXPECT_EQ(error.errorCase(), Remapper::Error::Case::failedToResetKeyMap);
    EXPECT_EQ(error.keyboardName(), "External");
  }
  EXPECT_TRUE(table(1).empty());
  EXPECT_TRUE(Remapper::activeKeyMap().empty());
}

TEST_F(KeyRemapperWorldTest, ARemovalTakesOnlyItsLocationAway) {
  connect(1, "Built-in");
  connect(2, "External");
  Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
  runUntilIdle();
  EXPECT_EQ(Remapper::remappedLocationIDs(), (std::set<std::int64_t>{1, 2}));
  disconnect(2);
  runUntilIdle();
  EXPECT_EQ(Remapper::remappedLocationIDs(), (std::set<std::int64_t>{1}));
  EXPECT_TRUE(logged("Handled removal of device"));
  connect(2, "External");
  runUntilIdle();
  EXPECT_EQ(Remapper::remappedLocationIDs(), (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(table(2), (UsageMap{{kCapsLock, kF20}}));
}

TEST_F(KeyRemapperWorldTest, OddTableEntriesAreSkippedAndAKeyboardWithoutLocationFailsAlone) {
  CF::PropertyList::Array entries{
      CF::PropertyList("not a dictionary"),
      CF::PropertyList::Dictionary{{"HIDKeyboardModifierMappingSrc", CF::PropertyList("text")},
                                   {"HIDKeyboardModifierMappingDst", CF::Number::uint64(kEscape)}},
      CF::PropertyList::Dictionary{{"HIDKeyboardModifierMappingSrc", CF::Number::uint64(kLeftCommand)}},
      CF::PropertyList::Dictionary{{"HIDKeyboardModifierMappingSrc", CF::Number::uint64(kLeftCommand)},
                                   {"HIDKeyboardModifierMappingDst", CF::Number::uint64(kLeftOption)}},
  };
  EXPECT_EQ(Remapper::usageMapFromProperty(CF::PropertyList(entries)), (UsageMap{{kLeftCommand, kLeftOption}}));
  EXPECT_TRUE(Remapper::usageMapFromProperty(CF::PropertyList("no array")).empty());
  EXPECT_TRUE(Remapper::usageMapFromProperty(std::nullopt).empty());

  connect(1, "Built-in");
  connect(2, "Nameless place");
  query("hide", [](SD::World& world) { world.hidSystem().setTraits(2, {true, false}); });
  Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
  EXPECT_EQ(Remapper::remappedLocationIDs(), (std::set<std::int64_t>{1}));
  EXPECT_TRUE(table(2).empty());
  EXPECT_TRUE(logged("Failed to remap keys for keyboard. Missing location ID."));
}

TEST_F(KeyRemapperWorldTest, KeyboardsOfOneNameCollapseInTheTables) {
  connect(1, "Magic Keyboard");
  connect(2, "Magic Keyboard");
  Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
  EXPECT_EQ(Remapper::keyboardKeyMaps().size(), 1U);
  EXPECT_EQ(Remapper::keyboardsWithActiveKeyMap().size(), 1U);
}

TEST_F(KeyRemapperWorldTest, AMissingPrivateFunctionDisablesOnlyWhatItServes) {
  tolvane::HID::SystemClient::setPrivateFunctionFilterForTesting(
      [](std::string_view name) { return name != "IOHIDEventSystemClientRegisterDeviceMatchingCallback"; });
  Remapper::mapKeysOnKeyboards({{RKey::capsLock, RKey::f20}});
  runUntilIdle();
  connect(3, "Late");
  runUntilIdle();
  // No matching callback: the late keyboard is not remapped.
  EXPECT_TRUE(table(3).empty());
  Remapper::resetForTesting();
  runUntilIdle();
  tolvane::HID::SystemClient::setPrivateFunctionFilterForTesting(nullptr);
}

TEST_F(KeyRemapperWorldTest, TheKarabinerSnapshotNeedsAVirtualKeyboardAndAKeyTheFileRemaps) {
  tolvane::testing::TemporaryFolder home;
  const auto file = home.path() / ".config" / "karabiner" / "karabiner.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << R"({"profiles": [{"simple_modifications": {"caps_lock": {}}}]})";
  // No virtual keyboard: no conflict, though the file remaps Caps Lock.
  auto none = Remapper::karabinerVirtualKeyboardSnapshot(RKey::capsLock, home.path());
  EXPECT_TRUE(none.keyboardNames.empty());
  EXPECT_FALSE(none.hasConflict);
  const std::string virtualKeyboard = "Karabiner DriverKit VirtualHIDKeyboard 1.8.0";
  connect(7, virtualKeyboard);
  connect(8, "Magic Keyboard");
  runUntilIdle();
  struct Case {
    std::optional<RKey> key;
    bool conflict;
  };
  // F20 has no name in the file, nothing configured reads no file, F1 is
  // not remapped there.
  const std::vector<Case> cases{{RKey::capsLock, true}, {RKey::f20, false}, {std::nullopt, false}, {RKey::f1, false}};
  for (const auto& entry : cases) {
    auto snapshot = Remapper::karabinerVirtualKeyboardSnapshot(entry.key, home.path());
    EXPECT_EQ(snapshot.keyboardNames, std::vector<std::string>{virtualKeyboard});
    EXPECT_EQ(snapshot.hasConflict, entry.conflict) << (entry.key ? tolvane::HID::caseName(*entry.key) : "none");
  }
}

}  // namespace
