// The other vendor's key remapper: whether its configuration remaps the
// Hyper key, and the warning about its virtual keyboard's table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TolvaneHyperKey/KeyRemapper.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace {

namespace kfs = std::filesystem;
using KRemapper = tolvane::KeyRemapper;
using KKey = tolvane::HID::Key;

class KarabinerConflictTest : public ::testing::Test {
 protected:
  KarabinerConflictTest() { tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false)); }

  kfs::path configuration() const { return home_ / ".config" / "karabiner" / "karabiner.json"; }
  void write(const std::string& text) {
    kfs::create_directories(configuration().parent_path());
    std::ofstream(configuration(), std::ios::binary | std::ios::trunc) << text;
  }
  bool remaps(std::optional<KKey> key) { return KRemapper::karabinerConfigurationRemapsKey(key, home_.path()); }
  bool warned() const {
    auto texts = logging_.systemLog().texts();
    return std::any_of(texts.begin(), texts.end(), [](const std::string& line) {
      return line.find("Potential key remap conflict on Karabiner virtual keyboard") != std::string::npos;
    });
  }

  tolvane::testing::TemporaryFolder home_;
  tolvane::testing::LoggingScope logging_;
};

struct KarabinerCase {
  const char* name;
  std::string configuration;
  bool remapsCapsLock;
};

TEST_F(KarabinerConflictTest, ProfilesAndModificationsThatRemapTheKey) {
  const std::string simpleArray = R"({"from": {"key_code": "caps_lock"}, "to": [{"key_code": "escape"}]})";
  const std::string rule = R"({"manipulators": [{"from": {"key_code": "caps_lock"}}]})";
  const std::vector<KarabinerCase> cases{
      {"selected, simple array", R"({"profiles": [{"selected": true, "simple_modifications": [)" + simpleArray + "]}]}",
       true},
      {"only the unselected one remaps",
       R"({"profiles": [{"selected": true}, {"selected": false, "simple_modifications": [)" + simpleArray + "]}]}",
       false},
      {"none selected: all count", R"({"profiles": [{}, {"simple_modifications": [)" + simpleArray + "]}]}", true},
      {"object form, any value", R"({"profiles": [{"simple_modifications": {"caps_lock": 7}}]})", true},
      {"object form, another key", R"({"profiles": [{"simple_modifications": {"left_control": 7}}]})", false},
      {"enabled rule", R"({"profiles": [{"complex_modifications": {"rules": [)" + rule + "]}}]}", true},
      {"disabled rule",
       R"({"profiles": [{"complex_modifications": {"rules": [{"enabled": false, "manipulators": [{"from": {"key_code": "caps_lock"}}]}]}}]})",
       false},
      {"disabled manipulator",
       R"({"profiles": [{"complex_modifications": {"rules": [{"manipulators": [{"enabled": false, "from": {"key_code": "caps_lock"}}]}]}}]})",
       false},
      {"an array with a non-object", R"({"profiles": [{"simple_modifications": [)" + simpleArray + ", 3]}]}", false},
      {"profiles not an array", R"({"profiles": {"selected": true}})", false},
      {"not JSON", "profiles: caps_lock", false},
      {"300 deep", std::string(300, '[') + std::string(300, ']'), false},
  };
  for (const auto& testCase : cases) {
    write(testCase.configuration);
    EXPECT_EQ(remaps(KKey::capsLock), testCase.remapsCapsLock) << testCase.name;
  }
  EXPECT_FALSE(warned()) << "nothing here logs";
}

TEST_F(KarabinerConflictTest, F20OrNoKeyIsNeverRemappedAndOddFilesCountAsNone) {
  write(R"({"profiles": [{"simple_modifications": {"caps_lock": 1}}]})");
  EXPECT_TRUE(remaps(KKey::capsLock));
  // The same file: F20 has no name there, and no key asks nothing.
  EXPECT_FALSE(remaps(KKey::f20));
  EXPECT_FALSE(remaps(std::nullopt));

  // A link to a remapping file, a pipe, an oversized file: none is read.
  const kfs::path elsewhere = home_ / "elsewhere.json";
  std::ofstream(elsewhere) << R"({"profiles": [{"simple_modifications": {"caps_lock": 1}}]})";
  kfs::remove(configuration());
  kfs::create_symlink(elsewhere, configuration());
  EXPECT_FALSE(remaps(KKey::capsLock));
  kfs::remove(configuration());
  ASSERT_EQ(::mkfifo(configuration().c_str(), 0600), 0);
  EXPECT_FALSE(remaps(KKey::capsLock));
  kfs::remove(configuration());
  std::string oversized = R"({"profiles": [{"simple_modifications": {"caps_lock": 1}}]})";
  oversized.append(KRemapper::kMaximumKarabinerConfigurationSize, ' ');
  write(oversized);
  EXPECT_FALSE(remaps(KKey::capsLock));
  // At the limit it is read.
  oversized.resize(KRemapper::kMaximumKarabinerConfigurationSize);
  write(oversized);
  EXPECT_TRUE(remaps(KKey::capsLock));
  EXPECT_FALSE(warned());
}

struct KarabinerTableCase {
  const char* name;
  KRemapper::UsageMap table;
  std::vector<KRemapper::KeyMapping> conflicts;
};

TEST_F(KarabinerConflictTest, VirtualKeyboardTablesThatClashWithTheRequest) {
  const tolvane::HyperKey::KeyMap request{{KKey::capsLock, KKey::f20}};
  const std::vector<KarabinerTableCase> cases{
      {"Caps Lock to left Control", {{0x700000039, 0x7000000E0}}, {{57, 224}}},
      {"Caps Lock to F20", {{0x700000039, 0x70000006F}}, {}},
      {"Escape to Caps Lock", {{0x700000029, 0x700000039}}, {{41, 57}}},
      {"unrelated", {{0x700000004, 0x700000005}}, {}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(KRemapper::karabinerConflicts(testCase.table, request), testCase.conflicts) << testCase.name;
  }
  // A physical keyboard's clash, or a keyboard without a name: no warning.
  KRemapper::warnIfKeyRemapConflictsOnKarabiner("Magic Keyboard", {{0x700000039, 0x7000000E0}}, request);
  KRemapper::warnIfKeyRemapConflictsOnKarabiner(std::nullopt, {{0x700000039, 0x7000000E0}}, request);
  KRemapper::warnIfKeyRemapConflictsOnKarabiner("Karabiner DriverKit VirtualHIDKeyboard 1.8.0",
                                                {{0x700000039, 0x7000000E0}}, {});
  EXPECT_FALSE(warned());
  KRemapper::warnIfKeyRemapConflictsOnKarabiner("Karabiner DriverKit VirtualHIDKeyboard 1.8.0",
                                                {{0x700000039, 0x7000000E0}}, request);
  EXPECT_TRUE(warned());
  EXPECT_EQ(KRemapper::keyMapText({{KKey::rightControl, KKey::leftControl}, {KKey::capsLock, KKey::rightControl}}),
            "capsLock\u2192rightControl, rightControl\u2192leftControl");
  EXPECT_EQ(tolvane::HID::karabinerKeyCode(KKey::leftCommand), "left_command");
  EXPECT_EQ(tolvane::HID::karabinerKeyCode(KKey::f12), "f12");
  EXPECT_EQ(tolvane::HID::karabinerKeyCode(KKey::f20), std::nullopt);
}

}  // namespace
