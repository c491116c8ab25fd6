#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

namespace tolvane::HyperKey {

// What a quick press of the Hyper key alone does.
enum class QuickPressAction : std::uint8_t { triggerKey, triggerEscape };

// "triggerKey" or "triggerEscape".
std::string_view rawValue(QuickPressAction action);
// The action of that text; nothing for any other.
std::optional<QuickPressAction> fromRawValue(Tag<QuickPressAction>, std::string_view text);

// The configuration last applied successfully. Pausing leaves `enabled`
// true; an absent quick-press action equals only an absent one.
struct State {
  bool enabled = false;
  HID::Key key = HID::Key::capsLock;
  bool includeShiftKey = true;
  std::optional<QuickPressAction> quickPressAction;
  friend bool operator==(const State&, const State&) = default;
};

// The element of the controller's error stream: `enable` failed, with the
// localized description of what stopped it.
struct Error {
  struct FailedToStart {
    std::optional<std::string> description;
    friend bool operator==(const FailedToStart&, const FailedToStart&) = default;
  };
  FailedToStart failedToStart;
  friend bool operator==(const Error&, const Error&) = default;
};

// What a key implementation's `enable()` throws, with the text the
// application shows.
class StartupError final : public Foundation::ErrorBase<StartupError> {
 public:
  enum class Case : std::uint8_t {
    failedToSetUpHyperKey,
    missingAccessibilityPermissions,
    missingInputMonitoringPermissions,
    exclusiveDeviceAccessEnabled,
  };

  explicit StartupError(Case errorCase, std::optional<std::string> keyboardName = std::nullopt)
      : case_(errorCase), keyboardName_(std::move(keyboardName)) {}
  static StartupError failedToSetUpHyperKey(std::optional<std::string> keyboardName) {
    return StartupError(Case::failedToSetUpHyperKey, std::move(keyboardName));
  }

  Case errorCase() const { return case_; }
  // `failedToSetUpHyperKey` only: the keyboard, when one is known.
  const std::optional<std::string>& keyboardName() const { return keyboardName_; }

  std::string typeName() const override { return "TolvaneHyperKey.HyperKey.StartupError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }
  std::optional<std::string> errorDescription() const override;

 private:
  Case case_;
  std::optional<std::string> keyboardName_;
};

// Translates a failure of the HID layer for the user: the two permission
// and access cases keep their meaning, every other HID case is a set-up
// failure without a keyboard name. Errors of other types come back
// unchanged.
Foundation::AnyError startupErrorForHIDError(const Foundation::AnyError& error);

// The flags added to events while the Hyper key is held: Control, Option
// and Command (0x1C0000), with Shift 0x1E0000.
constexpr ApplicationServices::CGEventFlags hyperKeyFlags(bool includeShiftKey) {
  return {includeShiftKey ? 0x1E0000ULL : 0x1C0000ULL};
}

// What the controller reads of a running implementation for the health
// snapshot.
struct KeyImplementationHealth {
  // Whether a HID key-event monitor task runs; absent without one.
  std::optional<bool> keyEventMonitorActive;
  // Whether the interceptor still holds the implementation's handler.
  bool keyEventHandlerActive = false;
  bool eventTapActive = false;
  bool runLoopSourceValid = false;
  // The raw value of the interceptor's mask.
  std::optional<std::int64_t> keyEventListenerMask;
  friend bool operator==(const KeyImplementationHealth&, const KeyImplementationHealth&) = default;
};

// The contract of every Hyper key implementation. Main actor; created,
// started, stopped and released by the controller.
class KeyImplementation {
 public:
  virtual ~KeyImplementation() = default;
  // The key that physically acts as the Hyper key.
  virtual HID::Key physicalKey() const = 0;
  virtual KeyImplementationHealth health() const = 0;
  virtual void enable() = 0;
  // Never throws; failures are logged inside.
  virtual void disable() = 0;
};

// The interceptor's side of a health record, with the handler's state
// given: the tap's state and mask now.
KeyImplementationHealth interceptorHealth(bool keyEventHandlerActive, std::optional<bool> keyEventMonitorActive);

// Told whether the application should mirror its Hyper hotkeys while
// Secure Input is on, with the hyper modifiers.
using SecureInputMirrorHandler = std::function<void(bool mirror, Keyboard::Modifiers hyperModifiers)>;

}  // namespace tolvane::HyperKey

namespace tolvane {
// The two actions in declaration order.
template <>
std::span<const HyperKey::QuickPressAction> allCases<HyperKey::QuickPressAction>();
}  // namespace tolvane

template <>
struct std::hash<tolvane::HyperKey::QuickPressAction> {
  std::size_t operator()(tolvane::HyperKey::QuickPressAction action) const noexcept {
    return std::hash<std::string_view>{}(tolvane::HyperKey::rawValue(action));
  }
};
