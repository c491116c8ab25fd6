/*
 * Converts the values the Hyper key implementations share: quick-press actions to and from text,
 * startup errors to user messages, HID errors to startup errors, and interceptor state to a health
 * record. One list of actions feeds both parsing and enumeration, so the two cannot differ. The
 * functions keep no state between calls, and interceptorHealth reads the interceptor's values anew
 * each time.
 */
#include "TolvaneHyperKey/HyperKey+Types.hpp"

#include <array>

#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace tolvane::HyperKey {

namespace {

// A new action must be added here too, or fromRawValue rejects its text and allCases leaves it
// out.
constexpr std::array<QuickPressAction, 2> kQuickPressActions{QuickPressAction::triggerKey,
                                                             QuickPressAction::triggerEscape};

}  // namespace

// Any value but triggerKey gives "triggerEscape", so a third action needs its own branch.
std::string_view rawValue(QuickPressAction action) {
  return action == QuickPressAction::triggerKey ? "triggerKey" : "triggerEscape";
}

std::optional<QuickPressAction> fromRawValue(Tag<QuickPressAction>, std::string_view text) {
  for (QuickPressAction action : kQuickPressActions) {
    if (rawValue(action) == text) return action;
  }
  return std::nullopt;
}

std::optional<std::string> StartupError::errorDescription() const {
  switch (case_) {
    case Case::failedToSetUpHyperKey:
      if (keyboardName_) return "Couldn't set up Hyper Key on keyboard '" + *keyboardName_ + "'.";
      return "Couldn't set up Hyper Key on one or more of your keyboards.";
    case Case::missingAccessibilityPermissions:
      return "Tolvane requires Accessibility permissions to use Hyper Key. Grant permission in System Settings > "
             "Privacy & Security > Accessibility then restart Tolvane.";
    case Case::missingInputMonitoringPermissions:
      return "Tolvane requires Input Monitoring permissions to use Hyper Key. Grant permission in System Settings > "
             "Privacy & Security > Input Monitoring then restart Tolvane.";
    case Case::exclusiveDeviceAccessEnabled:
      return "Quit any other applications which are providing keyboard shortcut customization or Hyper Key support.";
  }
  // Reached only by a value that is none of the named cases.
  return std::nullopt;
}

Foundation::AnyError startupErrorForHIDError(const Foundation::AnyError& error) {
  const auto* hidError = dynamic_cast<const HID::Error*>(error.get());
  // dynamic_cast gives null for an empty error as well as for one of another type; both come back
  // unchanged.
  if (hidError == nullptr) return error;
  switch (hidError->errorCase()) {
    case HID::Error::Case::missingInputMonitoringPermissions:
      return StartupError(StartupError::Case::missingInputMonitoringPermissions).clone();
    case HID::Error::Case::exclusiveAccessEnabled:
      return StartupError(StartupError::Case::exclusiveDeviceAccessEnabled).clone();
    default:
      // No keyboard is known for these, so errorDescription gives its general text.
      return StartupError::failedToSetUpHyperKey(std::nullopt).clone();
  }
}

// A nullopt monitor means the implementation has none, as with right Control; false means its
// monitor is not active.
KeyImplementationHealth interceptorHealth(bool keyEventHandlerActive, std::optional<bool> keyEventMonitorActive) {
  return KeyImplementationHealth{
      .keyEventMonitorActive = keyEventMonitorActive,
      .keyEventHandlerActive = keyEventHandlerActive,
      .eventTapActive = Keyboard::Interceptor::isEventTapActive(),
      .runLoopSourceValid = Keyboard::Interceptor::isRunLoopSourceValid(),
      .keyEventListenerMask = Keyboard::Interceptor::eventsListenedFor().rawValue,
  };
}

}  // namespace tolvane::HyperKey

namespace tolvane {

template <>
std::span<const HyperKey::QuickPressAction> allCases<HyperKey::QuickPressAction>() {
  // The span stays valid because the array has static storage.
  return HyperKey::kQuickPressActions;
}

}  // namespace tolvane
