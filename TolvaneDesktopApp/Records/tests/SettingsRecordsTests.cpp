#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsHyperKeyRequestOutputs.hpp"

using namespace tolvane;
using General = SettingsGetGeneralSettingsRequestOutput;
using Extension = SettingsGetInternalExtensionSettingsRequestOutput;
using Meta = Extension::Meta;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;

namespace {

const char* kGeneralSettings = R"({
  "openAtLogin": true,
  "showInMenuBar": false,
  "appearance": "dark",
  "themeDarkId": "midnight",
  "windowMode": "expanded",
  "windowPresentationMode": "active-screen",
  "windowActivationBehavior": "switch-space",
  "uiZoom": 1.25,
  "globalHotkey": {"locality": "Global", "kind": {"type": "SingleStep", "shortcut": {
      "modifiers": [{"modifier": "Alt"}], "key": {"type": "LayoutIndependent", "code": 49}}}},
  "popToRootTimeout": 90,
  "escapeKeyBehavior": "pop-back-or-close",
  "pageNavigationKeys": "arrow-keys",
  "tidyMenuBar": true,
  "hyperKeyCode": "right_command",
  "hyperKeyIncludeShift": false,
  "hyperKeyCapsLockAction": "trigger_escape",
  "useSpotlightGesture": false,
  "aKeyTheRecordDoesNotKnow": [1, 2]
})";

// The general settings with one key changed (or removed, for a missing value).
std::string generalSettingsWith(const std::string& key, const std::optional<boost::json::value>& value) {
  auto object = boost::json::parse(kGeneralSettings).as_object();
  if (value) {
    object[key] = *value;
  } else {
    object.erase(key);
  }
  return boost::json::serialize(object);
}

TEST(GeneralSettingsTest, DecodesEveryKey) {
  auto settings = JSON::decoder().decode<General>(kGeneralSettings);
  EXPECT_TRUE(settings.openAtLogin);
  EXPECT_FALSE(settings.showInMenuBar);
  EXPECT_EQ(settings.appearance, General::Appearance::dark);
  EXPECT_EQ(settings.themeDarkId, "midnight");
  EXPECT_EQ(settings.themeLightId, std::nullopt);
  EXPECT_EQ(settings.windowMode, MainWindow::DisplayMode::regular);
  EXPECT_EQ(settings.windowPresentationMode, MacOSUI::NSWindow::PresentationMode::screenWithActiveWindow);
  EXPECT_EQ(settings.windowActivationBehavior, General::WindowActivationBehavior::switchSpace);
  EXPECT_EQ(settings.uiZoom, 1.25);
  EXPECT_EQ(settings.globalHotkey.scope, Keyboard::Scope::global);
  EXPECT_EQ(settings.globalHotkey.shortcut, Shortcut::keyCode(Modifiers::option(), 49));
  EXPECT_EQ(settings.popToRootTimeout, 90);
  EXPECT_EQ(settings.escapeKeyBehavior, General::EscapeBehavior::default_);
  EXPECT_EQ(settings.pageNavigationKeys, General::PageNavigation::arrowKeys);
  EXPECT_EQ(settings.enforcedInputSourceId, std::nullopt);
  EXPECT_TRUE(settings.tidyMenuBar);
  EXPECT_EQ(settings.hyperKeyCode, General::HyperKeyCode::rightCommand);
  EXPECT_FALSE(settings.hyperKeyIncludeShift);
  EXPECT_EQ(settings.hyperKeyCapsLockAction, General::HyperKeyQuickPressAction::triggerEscape);
  EXPECT_FALSE(settings.useSpotlightGesture);
}

TEST(GeneralSettingsTest, EveryRequiredKeyIsRequired) {
  for (const char* key : {"openAtLogin", "showInMenuBar", "appearance", "windowMode", "windowPresentationMode",
                          "windowActivationBehavior", "uiZoom", "globalHotkey", "popToRootTimeout", "escapeKeyBehavior",
                          "pageNavigationKeys", "tidyMenuBar", "hyperKeyIncludeShift", "useSpotlightGesture"}) {
    auto error = tolvane::testing::decodingFailure<General>(generalSettingsWith(key, std::nullopt));
    EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound) << key;
    ASSERT_TRUE(error.key()) << key;
    EXPECT_EQ(error.key()->stringValue(), key);
    EXPECT_EQ(tolvane::testing::decodingFailure<General>(generalSettingsWith(key, nullptr)).kind(),
              DecodingError::Kind::valueNotFound)
        << key;
  }
}

TEST(GeneralSettingsTest, OptionalKeysReadAbsentWhenMissingOrNull) {
  struct Case {
    std::string key;
    std::function<bool(const General&)> isPresent;
  };
  for (const auto& [key, isPresent] : std::vector<Case>{
           {"themeDarkId", [](const General& s) { return s.themeDarkId.has_value(); }},
           {"hyperKeyCode", [](const General& s) { return s.hyperKeyCode.has_value(); }},
           {"hyperKeyCapsLockAction", [](const General& s) { return s.hyperKeyCapsLockAction.has_value(); }},
       }) {
    EXPECT_TRUE(isPresent(JSON::decoder().decode<General>(kGeneralSettings))) << key;
    EXPECT_FALSE(isPresent(JSON::decoder().decode<General>(generalSettingsWith(key, std::nullopt)))) << key;
    EXPECT_FALSE(isPresent(JSON::decoder().decode<General>(generalSettingsWith(key, nullptr)))) << key;
  }
}

TEST(GeneralSettingsTest, EnumerationsReadOnlyTheirRawTexts) {
  struct Case {
    std::string key;
    std::string text;
    bool decodes;
  };
  for (const auto& [key, text, decodes] : std::vector<Case>{
           {"hyperKeyCode", "f20", false},
           {"hyperKeyCode", "f12", true},
           {"hyperKeyCode", "rightCommand", false},
           {"windowMode", "regular", false},
           {"windowMode", "compact", true},
           {"escapeKeyBehavior", "default", false},
           {"escapeKeyBehavior", "close-and-pop-to-root", true},
           {"appearance", "auto", false},
           {"appearance", "light", true},
           {"hyperKeyCapsLockAction", "triggerEscape", false},
           {"hyperKeyCapsLockAction", "trigger_key", true},
           {"windowPresentationMode", "primary-screen", true},
           {"windowPresentationMode", "primaryScreen", false},
           {"windowActivationBehavior", "move-to-active-space", true},
           {"pageNavigationKeys", "square-brackets", true},
       }) {
    std::string json = generalSettingsWith(key, boost::json::value(text));
    if (decodes) {
      EXPECT_NO_THROW(JSON::decoder().decode<General>(json)) << key << " " << text;
    } else {
      auto error = tolvane::testing::decodingFailure<General>(json);
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << key << " " << text;
      EXPECT_NE(error.contextDescription().find("from invalid String value " + text), std::string::npos)
          << error.contextDescription();
    }
  }
}

TEST(GeneralSettingsTest, AGlobalHotkeyTheHotkeyDecoderRefusesFailsTheReply) {
  auto multiStep = boost::json::parse(R"({"locality":"Global","kind":{"type":"MultiStep","shortcut":{}}})");
  auto failure = tolvane::testing::decodeFailure<General>(generalSettingsWith("globalHotkey", multiStep));
  EXPECT_EQ(failure, (tolvane::testing::Failure{"Multi-step shortcut is currently unsupported",
                                                {"globalHotkey", "kind", "type"}}));
  EXPECT_EQ(tolvane::testing::decodingFailure<General>(generalSettingsWith("popToRootTimeout", 3.5)).kind(),
            DecodingError::Kind::dataCorrupted);
}

TEST(HyperKeyCodeTest, CorrespondsToThePhysicalKeysOfTheSameName) {
  auto snakeCase = [](std::string_view name) {
    std::string text;
    for (char c : name) {
      if (c >= 'A' && c <= 'Z') {
        text.push_back('_');
        text.push_back(static_cast<char>(c - 'A' + 'a'));
      } else {
        text.push_back(c);
      }
    }
    return text;
  };
  int codes = 0;
  for (HID::Key key : allCases<HID::Key>()) {
    auto code = hyperKeyCode(key);
    if (key == HID::Key::f20) {
      EXPECT_EQ(code, std::nullopt);
      continue;
    }
    ASSERT_TRUE(code) << HID::caseName(key);
    EXPECT_EQ(rawValue(*code), snakeCase(HID::caseName(key)));
    EXPECT_EQ(physicalKey(*code), key);
    ++codes;
  }
  EXPECT_EQ(codes, 21);
  EXPECT_EQ(hyperKeyCode(std::nullopt), std::nullopt);
  EXPECT_EQ(hyperKeyCode(HID::Key::rightCommand), General::HyperKeyCode::rightCommand);
}

TEST(SettingsInputsTest, EncodeTheirOneKey) {
  EXPECT_EQ(JSON::encoder().encode(SettingsTidyMenuBarRequestInput{false}), R"({"enabled":false})");
  EXPECT_EQ(JSON::encoder().encode(SettingsGetInternalExtensionSettingsRequestInput{"e:t:clipboard-history"}),
            R"({"extensionId":"e:t:clipboard-history"})");
}

TEST(InternalExtensionSettingsTest, MetaIsOptionalAndEveryKeyInItToo) {
  auto bare = JSON::decoder().decode<Extension>(R"({"enabled":true})");
  EXPECT_TRUE(bare.enabled);
  EXPECT_EQ(bare.meta, std::nullopt);
  EXPECT_EQ(JSON::decoder().decode<Extension>(R"({"enabled":false,"meta":null})").meta, std::nullopt);
  EXPECT_EQ(JSON::decoder().decode<Extension>(R"({"enabled":true,"meta":{}})").meta, Meta{});
  EXPECT_EQ(tolvane::testing::decodingFailure<Extension>(R"({"meta":{}})").kind(), DecodingError::Kind::keyNotFound);
}

TEST(InternalExtensionSettingsTest, DecodesEveryMetaKey) {
  auto settings = JSON::decoder().decode<Extension>(R"({"enabled":true,"meta":{
      "hotkeyBehavior":"activate",
      "userSearchScopes":["/Applications","/opt/apps"],
      "autoQuitRules":[{"bundleId":"com.example.mail","intervalMinutes":30}],
      "showMenuBarToggle":true,
      "autoExpansionEnabled":true,
      "responseTime":"Default",
      "expansionMode":"AfterDelimiterKeeping",
      "expandWithinWords":false,
      "overrideSystemSnippets":true,
      "injectionDelay":"ExtraLong",
      "disabledApplications":[{"tolvaneAppId":"/Applications/Terminal.app"}],
      "completionSound":"Pop",
      "respectStageManager":true}})");
  Meta expected;
  expected.hotkeyBehavior = AppToggler::Behavior::activateAllWindows;
  expected.userSearchScopes = std::vector<std::string>{"/Applications", "/opt/apps"};
  expected.autoQuitRules = std::vector<Meta::AutoQuitRule>{{"com.example.mail", 30}};
  expected.showMenuBarToggle = true;
  expected.autoExpansionEnabled = true;
  expected.responseTime = Meta::ResponseTime::default_;
  expected.expansionMode = Meta::ExpansionMode::afterDelimiterKeeping;
  expected.expandWithinWords = false;
  expected.overrideSystemSnippets = true;
  expected.injectionDelay = Meta::InjectionDelay::extraLong;
  expected.disabledApplications = std::vector<Meta::DisabledApplication>{{"/Applications/Terminal.app"}};
  expected.completionSound = "Pop";
  expected.respectStageManager = true;
  EXPECT_EQ(settings.meta, expected);
}

TEST(InternalExtensionSettingsTest, AnyBadMetaValueFailsTheWholeReply) {
  for (const std::string meta : {
           R"({"responseTime":"default"})",
           R"({"expansionMode":"afterDelimiterKeeping"})",
           R"({"injectionDelay":"extraLong"})",
           R"({"hotkeyBehavior":"toggleVisibility"})",
           R"({"autoQuitRules":[{"bundleId":"com.example.mail"}]})",
           R"({"autoQuitRules":[{"bundleId":"com.example.mail","intervalMinutes":1.5}]})",
           R"({"showMenuBarToggle":"true"})",
           R"({"disabledApplications":[{}]})",
       }) {
    EXPECT_ANY_THROW(JSON::decoder().decode<Extension>(R"({"enabled":true,"meta":)" + meta + "}")) << meta;
  }
  EXPECT_EQ(
      JSON::decoder().decode<Extension>(R"({"enabled":true,"meta":{"hotkeyBehavior":"toggle"}})").meta->hotkeyBehavior,
      AppToggler::Behavior::toggleVisibility);
}

TEST(InternalExtensionSettingsTest, DisabledApplicationsCodeBothWays) {
  Meta::DisabledApplication application{"/Applications/Notes.app"};
  std::string json = JSON::encoder().encode(application);
  EXPECT_EQ(json, R"({"tolvaneAppId":"\/Applications\/Notes.app"})");
  EXPECT_EQ(JSON::decoder().decode<Meta::DisabledApplication>(json), application);
}

TEST(HyperKeyDiagnosticLoggingStatusTest, WritesOnlyWhatIsPresent) {
  EXPECT_EQ(JSON::encoder().encode(SettingsHyperKeyDiagnosticLoggingStatusRequestOutput{}), R"({"enabled":false})");
  EXPECT_EQ(JSON::encoder().encode(SettingsHyperKeyDiagnosticLoggingStatusRequestOutput{
                true, "/logs/hyperkey.log", unixMilliseconds(Foundation::Date::fromTimeIntervalSince1970(1.0625))}),
            R"({"enabled":true,"logFilePath":"\/logs\/hyperkey.log","startedAtUnixMs":1063})");
}

TEST(HyperKeyDiagnosticLoggingStatusTest, MillisecondsRoundHalvesAwayFromZero) {
  struct Case {
    double seconds;
    std::optional<long> milliseconds;
  };
  for (const auto& [seconds, milliseconds] : std::vector<Case>{
           {1.0625, 1063},
           {-1.0625, -1063},
           {1.0620, 1062},
           {1700000000.5, 1700000000500},
           {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
           {std::numeric_limits<double>::infinity(), std::nullopt},
           {1e300, std::nullopt},
           {9223372036854775.808, std::nullopt},  // 2^63 milliseconds
       }) {
    EXPECT_EQ(unixMilliseconds(Foundation::Date::fromTimeIntervalSince1970(seconds)), milliseconds) << seconds;
  }
}

TEST(HyperKeyHealthSnapshotTest, WithoutAHyperKeyOnlyTheRequiredKeys) {
  EXPECT_EQ(JSON::encoder().encode(SettingsHyperKeyHealthSnapshotRequestOutput{}),
            R"({"isActive":false,"remappedKeyboards":[],"capsLockModifierMappingConflicts":[],)"
            R"("conflictingApplications":[],"karabinerVirtualKeyboards":[],"karabinerConflictDetected":false,)"
            R"("exclusiveHIDAccessDetected":false,"secureInputActive":false,"secureInputSuspectedApps":[]})");
}

TEST(HyperKeyHealthSnapshotTest, WritesItsKeysInTableOrder) {
  SettingsHyperKeyHealthSnapshotRequestOutput snapshot;
  snapshot.isActive = true;
  snapshot.activePhysicalKey = hyperKeyCode(HID::Key::capsLock);
  snapshot.keyEventHandlerActive = true;
  snapshot.eventTapActive = false;
  snapshot.runLoopSourceValid = true;
  snapshot.keyEventListenerMask = 1024;
  snapshot.remappedKeyboards = {"Keyboard"};
  snapshot.capsLockModifierMappingConflicts = {"m"};
  snapshot.conflictingApplications = {
      {"com.example.hyper", std::nullopt, 42,
       SettingsHyperKeyHealthSnapshotRequestOutput::ConflictingApplication::Severity::blocking}};
  snapshot.karabinerVirtualKeyboards = {"Karabiner"};
  snapshot.karabinerConflictDetected = true;
  snapshot.exclusiveHIDAccessDetected = false;
  snapshot.secureInputActive = true;
  snapshot.secureInputProcess =
      SettingsHyperKeyHealthSnapshotRequestOutput::SecureInputProcess{std::nullopt, std::nullopt, 7, false};
  snapshot.secureInputSuspectedApps = {{"Vault", "com.example.vault", 9}};
  EXPECT_EQ(
      JSON::encoder().encode(snapshot),
      R"({"isActive":true,"activePhysicalKey":"caps_lock","keyEventHandlerActive":true,)"
      R"("eventTapActive":false,"runLoopSourceValid":true,"keyEventListenerMask":1024,)"
      R"("remappedKeyboards":["Keyboard"],"capsLockModifierMappingConflicts":["m"],)"
      R"("conflictingApplications":[{"bundleIdentifier":"com.example.hyper","processIdentifier":42,"severity":"blocking"}],)"
      R"("karabinerVirtualKeyboards":["Karabiner"],"karabinerConflictDetected":true,)"
      R"("exclusiveHIDAccessDetected":false,"secureInputActive":true,)"
      R"("secureInputProcess":{"processIdentifier":7,"isLoginWindow":false},)"
      R"("secureInputSuspectedApps":[{"name":"Vault","bundleIdentifier":"com.example.vault","processIdentifier":9}]})");
}

}  // namespace
