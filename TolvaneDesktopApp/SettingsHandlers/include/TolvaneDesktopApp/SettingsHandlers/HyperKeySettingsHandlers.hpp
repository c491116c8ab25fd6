#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string_view>

#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsHyperKeyRequestOutputs.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The Hyper key's settings: the key, Shift and quick press applied to the
// running controller, the diagnostic log switched and read, the health
// snapshot of the troubleshooting view, and the stored secure-input mode
// read back.
namespace tolvane::SettingsHandlers {

// "settings.hyperKey": on the main actor, "Disabling Hyper Key" and the
// controller's `disable` without a key, else "Enabling Hyper Key" ("Key
// Code", "Include Shift", "Quick Press Action" when given) and its
// `enable`; a throwing call is logged as the warning "Failed to update
// Hyper Key settings" and the reply is a success all the same. The set-up
// at launch (feedback, error observer, termination reset) is not repeated.
struct SettingsHyperKeyHandler {
  using General = SettingsGetGeneralSettingsRequestOutput;
  struct Input {
    std::optional<General::HyperKeyCode> keyCode;
    // Required, also without a key.
    bool includeShift = false;
    std::optional<General::HyperKeyQuickPressAction> capsLockAction;
  };
  static constexpr std::string_view method = "settings.hyperKey";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.hyperKeySecureInputModeEnabled": "tolvane_HyperKeySecureInputMode",
// false when absent.
struct SettingsHyperKeySecureInputModeEnabledHandler {
  static constexpr std::string_view method = "settings.hyperKeySecureInputModeEnabled";
  using Output = bool;
  static Async<bool> handle(IPCComponent source);
};

// "settings.hyperKeyDiagnosticLogging": on the diagnostic logger's actor,
// opens a log when asked on while none is open (a running log keeps its
// file and start), closes it "disabled by user" when asked off while one
// is open; replies with the logger's status.
struct SettingsHyperKeyDiagnosticLoggingHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.hyperKeyDiagnosticLogging";
  using Output = SettingsHyperKeyDiagnosticLoggingStatusRequestOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};

// "settings.hyperKeyDiagnosticLoggingStatus": the logger's status.
struct SettingsHyperKeyDiagnosticLoggingStatusHandler {
  static constexpr std::string_view method = "settings.hyperKeyDiagnosticLoggingStatus";
  using Output = SettingsHyperKeyDiagnosticLoggingStatusRequestOutput;
  static Async<Output> handle(IPCComponent source);
};

// "settings.hyperKeyHealthSnapshot": fetches the general settings first
// (their failure is the reply, nothing gathered), then gathers in one
// main-actor turn the controller's state, the Caps Lock mapping
// conflicts, the conflicting applications, the other vendor's virtual
// keyboards for the configured key, exclusive access, and secure input
// with the process that holds it and the suspects that show a window.
struct SettingsHyperKeyHealthSnapshotHandler {
  static constexpr std::string_view method = "settings.hyperKeyHealthSnapshot";
  using Output = SettingsHyperKeyHealthSnapshotRequestOutput;
  static Async<Output> handle(IPCComponent source);
};

// The password managers and terminals that may hold secure input, in the
// order the snapshot lists them.
inline constexpr std::string_view kSecureInputSuspectBundleIdentifiers[] = {
    "com.1password.1password", "com.agilebits.onepassword7", "com.agilebits.onepassword", "com.bitwarden.desktop",
    "org.keepassxc.keepassxc", "com.apple.Terminal",         "com.googlecode.iterm2",     "com.mitchellh.ghostty",
    "dev.warp.Warp-Stable",    "net.kovidgoyal.kitty",       "com.github.wez.wezterm",
};

BOOST_DESCRIBE_STRUCT(SettingsHyperKeyHandler::Input, (), (keyCode, includeShift, capsLockAction))
BOOST_DESCRIBE_STRUCT(SettingsHyperKeyDiagnosticLoggingHandler::Input, (), (enabled))

}  // namespace tolvane::SettingsHandlers
