#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string_view>

#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The Hyper key's settings as far as they are built here: the key, Shift
// and quick press applied to the running controller, and the stored
// secure-input mode read back.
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

BOOST_DESCRIBE_STRUCT(SettingsHyperKeyHandler::Input, (), (keyCode, includeShift, capsLockAction))

}  // namespace tolvane::SettingsHandlers
