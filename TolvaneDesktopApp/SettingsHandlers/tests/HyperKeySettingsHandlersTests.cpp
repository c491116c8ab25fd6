// The Hyper key's settings request: off without a key (Shift ignored), on
// with the key, Shift and quick press of the same names, a throwing
// controller logged and answered with success, the required Shift; and the
// secure-input mode read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SettingsHandlersTestSupport.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

class HyperKeySettingsHandlersTest : public SettingsHandlersFixture {
 protected:
  HyperKeySettingsHandlersTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    services_.enableHyperKey = [this](HID::Key key, bool includeShift,
                                      std::optional<HyperKey::QuickPressAction> action) {
      std::string line = "enable(" + std::to_string(rawValue(key)) + ", shift: " + (includeShift ? "true" : "false");
      if (action) line += std::string(", ") + (*action == HyperKey::QuickPressAction::triggerKey ? "key" : "escape");
      calls_.push_back(line + ")");
      if (failing_) throw CommonError(Log::Domains::App{}, "Hyper Key is already enabled in 'Other' (42)");
    };
    services_.disableHyperKey = [this] { calls_.push_back("disable"); };
    install();
  }
  // The system log's texts that hold `message`.
  std::vector<RecordingSystemLog::Record> logged(const std::string& message) const {
    std::vector<RecordingSystemLog::Record> found;
    for (const auto& record : logging_.systemLog().records()) {
      if (record.text.find(message) != std::string::npos) found.push_back(record);
    }
    return found;
  }

  LoggingScope logging_;
  std::vector<std::string> calls_;
  bool failing_ = false;
};

TEST_F(HyperKeySettingsHandlersTest, WithoutAKeyItIsSwitchedOffAndShiftIgnored) {
  EXPECT_EQ(call("settings.hyperKey", R"({"includeShift":true})").json, "<none>");

  EXPECT_EQ(calls_, std::vector<std::string>{"disable"});
  EXPECT_EQ(logged("Disabling Hyper Key").size(), 1u);
}

TEST_F(HyperKeySettingsHandlersTest, AKeyEnablesTheKeyOfTheSameNameAndLogsTheJSONTexts) {
  EXPECT_EQ(
      call("settings.hyperKey", R"({"keyCode":"caps_lock","includeShift":false,"capsLockAction":"trigger_escape"})")
          .json,
      "<none>");
  call("settings.hyperKey", R"({"keyCode":"f5","includeShift":true,"capsLockAction":null})");

  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "enable(" + std::to_string(rawValue(HID::Key::capsLock)) + ", shift: false, escape)",
                        "enable(" + std::to_string(rawValue(HID::Key::f5)) + ", shift: true)"}));
  auto enabling = logged("Enabling Hyper Key");
  ASSERT_EQ(enabling.size(), 2u);
  EXPECT_NE(enabling[0].text.find("caps_lock"), std::string::npos) << enabling[0].text;
  EXPECT_NE(enabling[0].text.find("trigger_escape"), std::string::npos) << enabling[0].text;
  EXPECT_EQ(enabling[1].text.find("Quick Press Action"), std::string::npos) << enabling[1].text;
}

TEST_F(HyperKeySettingsHandlersTest, AThrowingEnableIsAWarningAndTheReplyASuccess) {
  failing_ = true;

  EXPECT_EQ(call("settings.hyperKey", R"({"keyCode":"left_control","includeShift":false})").json, "<none>");

  auto warnings = logged("Failed to update Hyper Key settings");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].type, Log::SystemLogType::default_);
}

TEST_F(HyperKeySettingsHandlersTest, ShiftIsRequiredWithOrWithoutAKey) {
  EXPECT_TRUE(call("settings.hyperKey", R"({"keyCode":"caps_lock"})").error.has_value());
  EXPECT_TRUE(call("settings.hyperKey", "{}").error.has_value());
  EXPECT_TRUE(call("settings.hyperKey", R"({"keyCode":"f20","includeShift":false})").error.has_value());

  EXPECT_TRUE(calls_.empty());
}

TEST_F(HyperKeySettingsHandlersTest, TheSecureInputModeReadsFalseUntilStored) {
  EXPECT_EQ(call("settings.hyperKeySecureInputModeEnabled").json, "false");
  call("settings.setHyperKeySecureInputMode", R"({"enabled":true})");
  EXPECT_EQ(call("settings.hyperKeySecureInputModeEnabled").json, "true");
}

}  // namespace
}  // namespace tolvane::testing
