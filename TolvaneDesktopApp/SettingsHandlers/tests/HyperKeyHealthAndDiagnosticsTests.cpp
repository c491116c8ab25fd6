// The Hyper key's troubleshooting requests: the diagnostic log switched
// and read through a logger of the test's own, and the health snapshot
// over sources that stand for the controller, the environment and the
// system (secure input, the workspace, the window list).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/CGWindowList.hpp"
#include "Foundation/URL.hpp"
#include "SettingsHandlersTestSupport.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"

namespace tolvane::testing {
namespace {

using Running = HyperKey::Environment::RunningApplication;
using Conflict = HyperKey::Environment::ConflictingApplication;
using PList = CoreFoundation::PropertyList;

PList windowEntry(std::optional<PList> layer, std::optional<PList> owner) {
  PList::Dictionary window;
  if (layer) window.emplace(ApplicationServices::kCGWindowLayer, *layer);
  if (owner) window.emplace(ApplicationServices::kCGWindowOwnerPID, *owner);
  return PList(window);
}
PList integer(std::int64_t value) { return PList(CoreFoundation::Number::int64(value)); }

class HyperKeyHealthSnapshotTest : public SettingsHandlersFixture {
 protected:
  HyperKeyHealthSnapshotTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    services_.fetchGeneralSettings = [this]() -> Async<SettingsGetGeneralSettingsRequestOutput> {
      ++fetches_;
      if (fetchFails_) throw CommonError(Log::Domains::App{}, "The backend is not running");
      SettingsGetGeneralSettingsRequestOutput settings;
      settings.hyperKeyCode = configured_;
      co_return settings;
    };
    auto& sources = services_.hyperKeyHealth;
    sources.isActive = [this] { return ++reads_, active_; };
    sources.activePhysicalKey = [this] { return activeKey_; };
    sources.activeHealth = [this] { return health_; };
    sources.startupFailure = [this] { return failure_; };
    sources.remappedKeyboards = [] { return std::vector<std::string>{"Apple Internal Keyboard"}; };
    sources.capsLockModifierMappingConflicts = [] { return std::vector<std::string>{"Caps Lock -> Escape"}; };
    sources.conflictingApplications = [this] { return environmentConflicts_; };
    sources.otherHyperKeyProcesses = [this] { return otherProcesses_; };
    sources.karabinerSnapshot = [this](std::optional<HID::Key> key) {
      karabinerKeys_.push_back(key);
      return KeyRemapper::KarabinerVirtualKeyboardSnapshot{{"Karabiner DriverKit VirtualHIDKeyboard"}, true};
    };
    sources.isSecureEventInputEnabled = [this] { return secureInput_; };
    sources.secureInputProcessID = [this] { return secureInputPid_; };
    sources.runningApplication = [this](pid_t pid) -> std::optional<Running> {
      for (const auto& application : running_) {
        if (application.processIdentifier == pid) return application;
      }
      return std::nullopt;
    };
    sources.runningApplications = [this](std::string_view bundleIdentifier) {
      std::vector<Running> found;
      for (const auto& application : running_) {
        if (application.bundleIdentifier == bundleIdentifier) found.push_back(application);
      }
      return found;
    };
    sources.onScreenWindows = [this] { return windows_; };
    install();
  }

  // Asks for a snapshot and keeps the reply's text: the record is encoded
  // only, so the tests read what they check from the text.
  void snapshot() {
    auto reply = call("settings.hyperKeyHealthSnapshot");
    EXPECT_TRUE(reply.json.has_value()) << reply.error.value_or("");
    last_ = reply.json.value_or("");
  }

  bool has(const std::string& fragment) const { return last_.find(fragment) != std::string::npos; }

  int fetches_ = 0;
  int reads_ = 0;
  bool fetchFails_ = false;
  std::optional<SettingsGetGeneralSettingsRequestOutput::HyperKeyCode> configured_;
  bool active_ = false;
  std::optional<HID::Key> activeKey_;
  std::optional<HyperKey::KeyImplementationHealth> health_;
  Foundation::AnyError failure_;
  std::vector<Conflict> environmentConflicts_;
  std::vector<Conflict> otherProcesses_;
  std::vector<std::optional<HID::Key>> karabinerKeys_;
  bool secureInput_ = false;
  std::optional<std::int32_t> secureInputPid_;
  std::vector<Running> running_;
  std::optional<PList::Array> windows_ = PList::Array{};
  std::string last_;
};

TEST_F(HyperKeyHealthSnapshotTest, WithNothingActiveTheFourReportFieldsAndTheKeyAreAbsent) {
  health_ = HyperKey::KeyImplementationHealth{true, true, true, true, 0x400};

  snapshot();

  EXPECT_TRUE(has(R"("isActive":false)")) << last_;
  for (const char* key :
       {"activePhysicalKey", "keyEventHandlerActive", "eventTapActive", "runLoopSourceValid", "keyEventListenerMask"}) {
    EXPECT_FALSE(has(std::string("\"") + key + "\"")) << key << " in " << last_;
  }
  EXPECT_TRUE(has(R"("remappedKeyboards":["Apple Internal Keyboard"])")) << last_;
  EXPECT_TRUE(has(R"("capsLockModifierMappingConflicts":["Caps Lock -> Escape"])")) << last_;
}

TEST_F(HyperKeyHealthSnapshotTest, TheActiveKeyIsNamedUnlessItIsF20) {
  struct Case {
    HID::Key key;
    std::optional<std::string> named;
  };
  const std::vector<Case> cases = {{HID::Key::capsLock, "caps_lock"}, {HID::Key::f5, "f5"}, {HID::Key::f20, {}}};
  for (const auto& each : cases) {
    active_ = true;
    activeKey_ = each.key;
    health_ = HyperKey::KeyImplementationHealth{std::nullopt, true, false, true, 0x400};

    snapshot();

    EXPECT_TRUE(has(R"("isActive":true)")) << last_;
    if (each.named) {
      EXPECT_TRUE(has(R"("activePhysicalKey":")" + *each.named + "\"")) << last_;
    } else {
      EXPECT_FALSE(has("activePhysicalKey")) << last_;
    }
    EXPECT_TRUE(has(R"("keyEventHandlerActive":true,"eventTapActive":false,"runLoopSourceValid":true,)"
                    R"("keyEventListenerMask":1024)"))
        << last_;
  }
}

TEST_F(HyperKeyHealthSnapshotTest, TheLoginWindowHoldingSecureInputIsNamedAsSuch) {
  secureInput_ = true;
  secureInputPid_ = 88;
  running_ = {{88, std::string("com.apple.loginwindow"), std::string("loginwindow"), std::nullopt}};

  snapshot();

  EXPECT_TRUE(has(R"("secureInputActive":true)")) << last_;
  EXPECT_TRUE(has(R"("secureInputProcess":{"name":"loginwindow","bundleIdentifier":"com.apple.loginwindow",)"
                  R"("processIdentifier":88,"isLoginWindow":true})"))
      << last_;
}

TEST_F(HyperKeyHealthSnapshotTest, AnUnknownHolderHasOnlyItsProcessIdentifierAndNoHolderNoProcess) {
  secureInput_ = true;
  secureInputPid_ = 4242;
  running_ = {{88, std::string("com.apple.loginwindowx"), std::string("other"), std::nullopt}};
  snapshot();
  EXPECT_TRUE(has(R"("secureInputProcess":{"processIdentifier":4242,"isLoginWindow":false})")) << last_;

  secureInputPid_.reset();
  snapshot();
  EXPECT_TRUE(has(R"("secureInputActive":true)")) << last_;
  EXPECT_FALSE(has("secureInputProcess\"")) << last_;
}

TEST_F(HyperKeyHealthSnapshotTest, ASuspectIsListedOnlyWithANormalWindowOnScreen) {
  running_ = {{501, std::string("com.apple.Terminal"), std::string("Terminal"), std::nullopt},
              {502, std::string("com.googlecode.iterm2"), std::string("iTerm2"), std::nullopt},
              {503, std::string("net.kovidgoyal.kitty"), std::string("kitty"), std::nullopt},
              {504, std::string("com.bitwarden.desktop"), std::string("Bitwarden"), std::nullopt},
              {505, std::string("com.example.Editor"), std::string("Editor"), std::nullopt}};
  windows_ = PList::Array{
      windowEntry(integer(0), integer(501)),               // Terminal: a normal window
      windowEntry(integer(25), integer(502)),              // iTerm2: only a status-bar level window
      windowEntry(PList(std::string("0")), integer(503)),  // kitty: the layer is no integer
      windowEntry(PList(CoreFoundation::Number::float64(0.5)), integer(503)),
      windowEntry(integer(0), std::nullopt),  // no owner
      windowEntry(integer(0), integer(504)),  // Bitwarden
      windowEntry(integer(0), integer(505)),  // not a suspect
  };
  secureInput_ = true;

  snapshot();

  // In the list's order: Bitwarden before Terminal.
  EXPECT_TRUE(has(R"("secureInputSuspectedApps":[{"name":"Bitwarden","bundleIdentifier":"com.bitwarden.desktop",)"
                  R"("processIdentifier":504},{"name":"Terminal","bundleIdentifier":"com.apple.Terminal",)"
                  R"("processIdentifier":501}])"))
      << last_;

  secureInput_ = false;
  snapshot();
  EXPECT_TRUE(has(R"("secureInputActive":false)")) << last_;
  EXPECT_TRUE(has(R"("secureInputSuspectedApps":[])")) << last_;
}

TEST_F(HyperKeyHealthSnapshotTest, TerminalRunningWithoutAWindowOnScreenIsNotListed) {
  running_ = {{501, std::string("com.apple.Terminal"), std::string("Terminal"), std::nullopt},
              {505, std::string("com.example.Editor"), std::string("Editor"), std::nullopt}};
  windows_ = PList::Array{windowEntry(integer(0), integer(505))};
  secureInput_ = true;

  snapshot();

  EXPECT_TRUE(has(R"("secureInputSuspectedApps":[])")) << last_;
}

TEST_F(HyperKeyHealthSnapshotTest, WithoutAWindowListNoSuspectIsListed) {
  running_ = {{501, std::string("com.apple.Terminal"), std::string("Terminal"), std::nullopt}};
  windows_.reset();
  secureInput_ = true;

  snapshot();

  EXPECT_TRUE(has(R"("secureInputSuspectedApps":[])")) << last_;
}

TEST_F(HyperKeyHealthSnapshotTest, TheConflictsAreJoinedOnceWithTheirSeverities) {
  const Conflict tool{"com.hegenberg.BetterTouchTool", std::string("BetterTouchTool"), 71, Conflict::Severity::warning};
  const Conflict other{"com.example.Other", std::nullopt, 72, Conflict::Severity::blocking};
  environmentConflicts_ = {tool, other};
  otherProcesses_ = {other};

  snapshot();

  EXPECT_TRUE(has(R"("conflictingApplications":[{"bundleIdentifier":"com.hegenberg.BetterTouchTool",)"
                  R"("appName":"BetterTouchTool","processIdentifier":71,"severity":"warning"},)"
                  R"({"bundleIdentifier":"com.example.Other","processIdentifier":72,"severity":"blocking"}])"))
      << last_;
}

TEST_F(HyperKeyHealthSnapshotTest, TheConfiguredKeyOfTheGeneralSettingsGoesToTheKarabinerCheck) {
  configured_ = SettingsGetGeneralSettingsRequestOutput::HyperKeyCode::rightOption;
  snapshot();
  configured_.reset();
  snapshot();

  EXPECT_EQ(karabinerKeys_, (std::vector<std::optional<HID::Key>>{HID::Key::rightOption, std::nullopt}));
  EXPECT_TRUE(has(R"("karabinerVirtualKeyboards":["Karabiner DriverKit VirtualHIDKeyboard"],)"
                  R"("karabinerConflictDetected":true)"))
      << last_;
}

TEST_F(HyperKeyHealthSnapshotTest, ExclusiveAccessIsDetectedOnlyFromThatStartupError) {
  struct Case {
    Foundation::AnyError failure;
    bool detected;
  };
  const std::vector<Case> cases = {
      {std::make_shared<HyperKey::StartupError>(HyperKey::StartupError::Case::exclusiveDeviceAccessEnabled), true},
      {std::make_shared<HyperKey::StartupError>(HyperKey::StartupError::Case::missingAccessibilityPermissions), false},
      {CommonError(Log::Domains::App{}, "exclusiveDeviceAccessEnabled").clone(), false},
      {nullptr, false},
  };
  for (const auto& each : cases) {
    failure_ = each.failure;
    snapshot();
    EXPECT_TRUE(has(std::string(R"("exclusiveHIDAccessDetected":)") + (each.detected ? "true" : "false"))) << last_;
  }
}

TEST_F(HyperKeyHealthSnapshotTest, AFailedFetchIsTheReplyAndNothingIsGathered) {
  fetchFails_ = true;

  auto reply = call("settings.hyperKeyHealthSnapshot");

  ASSERT_TRUE(reply.error.has_value());
  EXPECT_NE(reply.error->find("The backend is not running"), std::string::npos) << *reply.error;
  EXPECT_EQ(fetches_, 1);
  EXPECT_EQ(reads_, 0);
  EXPECT_TRUE(karabinerKeys_.empty());
}

class HyperKeyDiagnosticLoggingHandlersTest : public SettingsHandlersFixture {
 protected:
  HyperKeyDiagnosticLoggingHandlersTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    HyperKey::Diagnostics::resetForTesting();
    logger_ = HyperKeyDiagnosticLogger::make(Foundation::URL::fileURL((root_ / "Logs" / "tolvane").string(), true), 2);
    services_.hyperKeyDiagnosticLogger = logger_;
    install();
  }
  ~HyperKeyDiagnosticLoggingHandlersTest() override {
    // The events task holds the logger until logging stops.
    call("settings.hyperKeyDiagnosticLogging", R"({"enabled":false})");
    HyperKey::Diagnostics::resetForTesting();
  }

  TemporaryFolder root_{"hyperkey-logging-handlers"};
  std::shared_ptr<HyperKeyDiagnosticLogger> logger_;
};

TEST_F(HyperKeyDiagnosticLoggingHandlersTest, TrueTwiceKeepsTheFirstFileAndItsStart) {
  auto first = call("settings.hyperKeyDiagnosticLogging", R"({"enabled":true})");
  ASSERT_TRUE(first.json.has_value()) << first.error.value_or("");
  const auto* file = logger_->fileForTesting();
  ASSERT_NE(file, nullptr);

  auto second = call("settings.hyperKeyDiagnosticLogging", R"({"enabled":true})");

  EXPECT_EQ(second.json, first.json);
  EXPECT_EQ(logger_->fileForTesting(), file);
  // The encoder writes each "/" of the path as "\/".
  std::string folder;
  for (char character : (root_ / "Logs" / "tolvane").string()) {
    if (character == '/') folder += '\\';
    folder += character;
  }
  EXPECT_NE(first.json->find(R"("enabled":true,"logFilePath":")" + folder), std::string::npos) << *first.json;
  EXPECT_NE(first.json->find("startedAtUnixMs"), std::string::npos) << *first.json;
  EXPECT_EQ(call("settings.hyperKeyDiagnosticLoggingStatus").json, first.json);
}

TEST_F(HyperKeyDiagnosticLoggingHandlersTest, FalseWhileOffRepliesOffWithoutPathOrStart) {
  EXPECT_EQ(call("settings.hyperKeyDiagnosticLogging", R"({"enabled":false})").json, R"({"enabled":false})");
  EXPECT_EQ(call("settings.hyperKeyDiagnosticLoggingStatus").json, R"({"enabled":false})");
  EXPECT_EQ(logger_->fileForTesting(), nullptr);
}

TEST_F(HyperKeyDiagnosticLoggingHandlersTest, FalseAfterTrueClosesTheLog) {
  call("settings.hyperKeyDiagnosticLogging", R"({"enabled":true})");

  EXPECT_EQ(call("settings.hyperKeyDiagnosticLogging", R"({"enabled":false})").json, R"({"enabled":false})");
  EXPECT_EQ(logger_->fileForTesting(), nullptr);
}

TEST_F(HyperKeyDiagnosticLoggingHandlersTest, EnabledIsRequiredAndBoolean) {
  EXPECT_TRUE(call("settings.hyperKeyDiagnosticLogging", "{}").error.has_value());
  EXPECT_TRUE(call("settings.hyperKeyDiagnosticLogging", R"({"enabled":"true"})").error.has_value());
  EXPECT_EQ(logger_->fileForTesting(), nullptr);
}

}  // namespace
}  // namespace tolvane::testing
