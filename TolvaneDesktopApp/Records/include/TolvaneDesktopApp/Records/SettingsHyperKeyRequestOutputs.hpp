#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The state of the Hyper key diagnostic log: the reply of
// "settings.hyperKeyDiagnosticLogging" and
// "settings.hyperKeyDiagnosticLoggingStatus". Encoded only.
struct SettingsHyperKeyDiagnosticLoggingStatusRequestOutput {
  bool enabled = false;
  // The open log file; only while enabled.
  std::optional<std::string> logFilePath;
  // The start of the logging run in milliseconds since 1970 (see
  // `unixMilliseconds`); only while enabled.
  std::optional<long> startedAtUnixMs;
  bool operator==(const SettingsHyperKeyDiagnosticLoggingStatusRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SettingsHyperKeyDiagnosticLoggingStatusRequestOutput, (), (enabled, logFilePath, startedAtUnixMs))

// The seconds since 1970 times 1000, rounded to the nearest whole number
// with halves away from zero; nothing for a time that is not finite or
// beyond the 64-bit range.
std::optional<long> unixMilliseconds(Foundation::Date date);

// A snapshot of the Hyper key's health, the reply of
// "settings.hyperKeyHealthSnapshot". Encoded only, keys in field order.
struct SettingsHyperKeyHealthSnapshotRequestOutput {
  // An application that the Hyper key's environment check reports.
  struct ConflictingApplication {
    // "blocking", "warning".
    enum class Severity : std::uint8_t { blocking, warning };
    std::string bundleIdentifier;
    std::optional<std::string> appName;
    int processIdentifier = 0;
    Severity severity = Severity::warning;
    bool operator==(const ConflictingApplication&) const = default;
  };
  // The process that turned secure input on.
  struct SecureInputProcess {
    std::optional<std::string> name;
    std::optional<std::string> bundleIdentifier;
    int processIdentifier = 0;
    // The bundle identifier is "com.apple.loginwindow".
    bool isLoginWindow = false;
    bool operator==(const SecureInputProcess&) const = default;
  };
  // A running password manager or terminal that owns a window on screen.
  struct SecureInputSuspectApp {
    std::optional<std::string> name;
    std::string bundleIdentifier;
    int processIdentifier = 0;
    bool operator==(const SecureInputSuspectApp&) const = default;
  };

  bool isActive = false;
  // The running implementation's key (`hyperKeyCode(physicalKey)`); the
  // next four only while one runs.
  std::optional<SettingsGetGeneralSettingsRequestOutput::HyperKeyCode> activePhysicalKey;
  std::optional<bool> keyEventHandlerActive;
  std::optional<bool> eventTapActive;
  std::optional<bool> runLoopSourceValid;
  std::optional<long> keyEventListenerMask;
  std::vector<std::string> remappedKeyboards;
  std::vector<std::string> capsLockModifierMappingConflicts;
  std::vector<ConflictingApplication> conflictingApplications;
  std::vector<std::string> karabinerVirtualKeyboards;
  bool karabinerConflictDetected = false;
  bool exclusiveHIDAccessDetected = false;
  bool secureInputActive = false;
  std::optional<SecureInputProcess> secureInputProcess;
  std::vector<SecureInputSuspectApp> secureInputSuspectedApps;

  bool operator==(const SettingsHyperKeyHealthSnapshotRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SettingsHyperKeyHealthSnapshotRequestOutput::ConflictingApplication, (),
                      (bundleIdentifier, appName, processIdentifier, severity))
BOOST_DESCRIBE_STRUCT(SettingsHyperKeyHealthSnapshotRequestOutput::SecureInputProcess, (),
                      (name, bundleIdentifier, processIdentifier, isLoginWindow))
BOOST_DESCRIBE_STRUCT(SettingsHyperKeyHealthSnapshotRequestOutput::SecureInputSuspectApp, (),
                      (name, bundleIdentifier, processIdentifier))
BOOST_DESCRIBE_STRUCT(SettingsHyperKeyHealthSnapshotRequestOutput, (),
                      (isActive, activePhysicalKey, keyEventHandlerActive, eventTapActive, runLoopSourceValid,
                       keyEventListenerMask, remappedKeyboards, capsLockModifierMappingConflicts,
                       conflictingApplications, karabinerVirtualKeyboards, karabinerConflictDetected,
                       exclusiveHIDAccessDetected, secureInputActive, secureInputProcess, secureInputSuspectedApps))

std::string_view rawValue(SettingsHyperKeyHealthSnapshotRequestOutput::ConflictingApplication::Severity value);
std::optional<SettingsHyperKeyHealthSnapshotRequestOutput::ConflictingApplication::Severity> fromRawValue(
    Tag<SettingsHyperKeyHealthSnapshotRequestOutput::ConflictingApplication::Severity>, std::string_view text);

}  // namespace tolvane
