/*
 * Turns a held modifier key into the Hyper key by rewriting the flags of keyboard events in place.
 * Enabling registers a handler with the interceptor for key-down and flags-changed events; the
 * handler drops the key's own flag, adds the configured Hyper flags and lets the event pass. The
 * configuration can be replaced between events, so each event works on one copy taken under a
 * lock.
 */
#include "TolvaneHyperKey/HyperKey+ModifierKeyImplementation.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"

namespace tolvane::HyperKey {

namespace {

namespace AS = ApplicationServices;

constexpr std::uint64_t kShiftFlag = 0x20000;
// The virtual key codes of the two Shift keys.
constexpr AS::CGKeyCode kLeftShiftKeyCode = 56;
constexpr AS::CGKeyCode kRightShiftKeyCode = 60;

}  // namespace

// Left and right keys have bits of their own here, unlike kShiftFlag, which both Shift keys set.
// That is how the handler knows which of the two is held.
std::optional<std::uint64_t> deviceFlag(HID::Key key) {
  switch (key) {
    case HID::Key::capsLock:
      return 0x10000;
    case HID::Key::leftControl:
      return 0x1;
    case HID::Key::leftShift:
      return 0x2;
    case HID::Key::leftOption:
      return 0x20;
    case HID::Key::leftCommand:
      return 0x8;
    case HID::Key::rightControl:
      return 0x2000;
    case HID::Key::rightShift:
      return 0x4;
    case HID::Key::rightOption:
      return 0x40;
    case HID::Key::rightCommand:
      return 0x10;
    default:
      return std::nullopt;
  }
}

Keyboard::Interceptor::EventModification ModifierKeyImplementation::EventTapHandler::handle(
    const AS::CGEventRef& event) const {
  const Config current = config();
  if (!event) return Keyboard::Interceptor::EventModification::passthrough();
  const AS::CGEventType type = event->type();
  if (type != AS::kCGEventKeyDown && type != AS::kCGEventFlagsChanged) {
    return Keyboard::Interceptor::EventModification::passthrough();
  }
  const std::uint64_t original = event->flags().rawValue;
  const auto flag = deviceFlag(current.physicalKey);
  // Without the key's bit the key is not held, so the event stays untouched; the diagnostics carry
  // 0 for a key that has no bit.
  if (!HID::isModifier(current.physicalKey) || !flag || (original & *flag) == 0) {
    Diagnostics::record(DiagnosticsEvent::EventFlagsNotMatched{type, original, flag.value_or(0)});
    return Keyboard::Interceptor::EventModification::passthrough();
  }
  std::uint64_t modified = original & ~*flag;
  const bool isShift = current.physicalKey == HID::Key::leftShift || current.physicalKey == HID::Key::rightShift;
  // kShiftFlag is common to both keys and must go too, or the Hyper key would carry Shift. With
  // left Shift, 0x20002 becomes 0; with right Shift also held, 0x20006 becomes 0x20004. The Hyper
  // flags are added afterwards.
  if (!current.includeShiftKey && isShift) {
    modified &= ~kShiftFlag;
    // The other Shift key still means Shift.
    const AS::CGKeyCode otherShift =
        current.physicalKey == HID::Key::leftShift ? kRightShiftKeyCode : kLeftShiftKeyCode;
    if (AS::CGEventSourceKeyState(AS::kCGEventSourceStateCombinedSessionState, otherShift)) modified |= kShiftFlag;
  }
  modified |= current.hyperKeyFlags.rawValue;
  event->setFlags({modified});
  Diagnostics::record(DiagnosticsEvent::HyperKeyModifiedEvent{type, keyCode(*event), original, modified});
  // Passing through is enough, as setFlags() changed the event itself.
  return Keyboard::Interceptor::EventModification::passthrough();
}

ModifierKeyImplementation::Config ModifierKeyImplementation::EventTapHandler::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void ModifierKeyImplementation::EventTapHandler::setConfig(Config config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

ModifierKeyImplementation::ModifierKeyImplementation(Config config)
    : handler_(std::make_shared<EventTapHandler>(config)) {}

KeyImplementationHealth ModifierKeyImplementation::health() const {
  return interceptorHealth(registration_ && registration_->isActive(), std::nullopt);
}

void ModifierKeyImplementation::enable() {
  Dispatch::preconditionMainThread("The modifier key Hyper key");
  // A second call does nothing. After a failure registration_ is still empty, so enabling can be
  // tried again.
  if (registration_) return;
  Log::logger::info(Log::Domains::HyperKey(), "Enabling modifier key Hyper Key implementation...");
  Log::logger::debug(Log::Domains::HyperKey(), "Adding Keyboard.Interceptor event handler");
  try {
    // The closure holds the handler by shared pointer, so the handler lives as long as the closure
    // does, even past this object.
    registration_ = Keyboard::Interceptor::insertHandler(
        Keyboard::Interceptor::EventMask::keyDown() | Keyboard::Interceptor::EventMask::flagsChanged(),
        [handler = handler_](const AS::CGEventRef& event) { return handler->handle(event); });
  } catch (const Keyboard::Interceptor::SetupError& error) {
    if (error.errorCase() == Keyboard::Interceptor::SetupError::Case::missingAccessibilityPermissions) {
      throw StartupError(StartupError::Case::missingAccessibilityPermissions);
    }
    throw StartupError::failedToSetUpHyperKey(std::nullopt);
  }
  const HID::Key key = physicalKey();
  Log::logger::info(Log::Domains::HyperKey(), "Enabled modifier key Hyper Key implementation", nullptr, false,
                    [key](Log::MessageEvent& message) {
                      message.metadata().set("Key", std::string(HID::caseName(key)));
                      message.metadata().set("Key Code", HID::rawValue(key));
                    });
}

void ModifierKeyImplementation::disable() {
  // Dropping the registration is harmless when there is none, and lets enable() insert the handler
  // anew.
  registration_.reset();
  Log::logger::info(Log::Domains::HyperKey(), "Disabled modifier key Hyper Key implementation");
}

}  // namespace tolvane::HyperKey
