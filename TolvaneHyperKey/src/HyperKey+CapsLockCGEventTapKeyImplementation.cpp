#include "TolvaneHyperKey/HyperKey+CapsLockCGEventTapKeyImplementation.hpp"

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"

namespace tolvane::HyperKey {

namespace {

namespace AS = ApplicationServices;
using Modification = Keyboard::Interceptor::EventModification;

constexpr std::uint64_t kAlphaShift = 0x10000;

// The left-side device bit of each hyper modifier.
struct SideBit {
  std::uint64_t modifier;
  std::uint64_t leftBit;
};
constexpr SideBit kLeftSideBits[] = {
    {0x40000, 0x1},   // Control
    {0x20000, 0x2},   // Shift
    {0x100000, 0x8},  // Command
    {0x80000, 0x20},  // Option
};

bool isTapDisabled(AS::CGEventType type) {
  return type == AS::kCGEventTapDisabledByTimeout || type == AS::kCGEventTapDisabledByUserInput;
}

}  // namespace

AS::CGEventFlags applyHyperKeyFlags(AS::CGEventFlags flags, AS::CGEventFlags hyperKeyFlags) {
  std::uint64_t value = (flags.rawValue & ~kAlphaShift) | hyperKeyFlags.rawValue;
  for (const auto& side : kLeftSideBits) {
    if ((hyperKeyFlags.rawValue & side.modifier) != 0) value |= side.leftBit;
  }
  return {value};
}

AS::CGEventRef makeSyntheticFlagsChangedEvent(AS::CGEventFlags flags) {
  auto event = AS::CGEventCreate(nullptr);
  if (!event) return nullptr;
  event->setType(AS::kCGEventFlagsChanged);
  event->setIntegerValueField(AS::kCGKeyboardEventKeycode, kSyntheticModifierKeyCode);
  event->setFlags(flags);
  return event;
}

void postEscapeKeyStroke() {
  auto source = AS::CGEventSourceCreate(AS::kCGEventSourceStateHIDSystemState);
  auto down = AS::CGEventCreateKeyboardEvent(source, kEscapeKeyCode, true);
  auto up = AS::CGEventCreateKeyboardEvent(source, kEscapeKeyCode, false);
  if (!down || !up) {
    Diagnostics::record(DiagnosticsEvent::FailedToTriggerEsc{});
    return;
  }
  down->setFlags({});
  up->setFlags({});
  AS::CGEventPost(AS::kCGHIDEventTap, down);
  AS::CGEventPost(AS::kCGHIDEventTap, up);
  Diagnostics::record(DiagnosticsEvent::EscTriggered{});
}

// --- The handler ---

CapsLockEventTapHandler::CapsLockEventTapHandler(AS::CGEventFlags hyperKeyFlags, std::shared_ptr<const Clock> clock,
                                                 KeyUpCallback onKeyUp)
    : clock_(std::move(clock)), onKeyUp_(std::move(onKeyUp)), hyperKeyFlags_(hyperKeyFlags) {}

Modification CapsLockEventTapHandler::handle(const AS::CGEventRef& event) {
  std::lock_guard lock(mutex_);
  return handleLocked(event);
}

Modification CapsLockEventTapHandler::handleLocked(const AS::CGEventRef& event) {
  if (!event) return Modification::passthrough();
  const AS::CGEventType type = event->type();
  auto* active = std::get_if<HyperKeyActive>(&keyState_);

  if (active != nullptr && isTapDisabled(type)) {
    Log::logger::debug(Log::Domains::HyperKey(), "Event tap disabled while Hyper Key was active, resetting state");
    keyState_ = Waiting{};
    return Modification::passthrough();
  }

  const bool isKey = type == AS::kCGEventKeyDown || type == AS::kCGEventKeyUp;
  if (isKey && keyCode(*event) == kF20KeyCode) {
    if (type == AS::kCGEventKeyDown) {
      if (isAutorepeat(*event)) return Modification::drop();
      if (active == nullptr) {
        keyState_ = HyperKeyActive{clock_->now(), false};
        Diagnostics::record(DiagnosticsEvent::HyperKeyDown{kCapsLockUsage});
        auto flagsChanged = makeSyntheticFlagsChangedEvent(applyHyperKeyFlags(event->flags(), hyperKeyFlags_));
        return flagsChanged ? Modification::replace(std::move(flagsChanged)) : Modification::drop();
      }
      // A second key-down without a key-up between: the press ends.
      keyState_ = Waiting{};
      Diagnostics::record(DiagnosticsEvent::HyperKeyUp{kCapsLockUsage});
      return Modification::drop();
    }
    if (active == nullptr) return Modification::passthrough();
    const HyperKeyActive press = *active;
    keyState_ = Waiting{};
    Diagnostics::record(DiagnosticsEvent::HyperKeyUp{kCapsLockUsage});
    if (!press.hasBeenUsed && onKeyUp_ && Dispatch::DispatchQueue::hasMain()) {
      const Duration held = clock_->now() - press.activationTimestamp;
      // Ends when the callback returns; nothing else stops it.
      MainActor::startDetachedTask([onKeyUp = onKeyUp_, held]() -> Async<void> {
        onKeyUp(held, false);
        co_return;
      });
    }
    auto released = makeSyntheticFlagsChangedEvent({});
    return released ? Modification::replace(std::move(released)) : Modification::drop();
  }

  if (isKey) {
    if (active == nullptr) return Modification::passthrough();
    active->hasBeenUsed = true;
    const AS::CGEventFlags original = event->flags();
    const AS::CGEventFlags modified = applyHyperKeyFlags(original, hyperKeyFlags_);
    event->setFlags(modified);
    Diagnostics::record(
        DiagnosticsEvent::HyperKeyModifiedEvent{type, keyCode(*event), original.rawValue, modified.rawValue});
    return Modification::passthrough();
  }

  if (type == AS::kCGEventFlagsChanged) {
    if (active == nullptr) return Modification::passthrough();
    const AS::CGEventFlags original = event->flags();
    if ((original.rawValue & kOtherModifierMask) != 0) active->hasBeenUsed = true;
    const AS::CGEventFlags modified = applyHyperKeyFlags(original, hyperKeyFlags_);
    event->setFlags(modified);
    Diagnostics::record(
        DiagnosticsEvent::HyperKeyModifiedEvent{type, keyCode(*event), original.rawValue, modified.rawValue});
    return Modification::replace(event);
  }
  return Modification::passthrough();
}

void CapsLockEventTapHandler::resetAfterSecureInputTransition(bool isSecureInputEnabled) {
  {
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<Waiting>(keyState_)) return;
    keyState_ = Waiting{};
  }
  Log::logger::debug(Log::Domains::HyperKey(), "Resetting Hyper Key state after secure input state transition", nullptr,
                     false, [isSecureInputEnabled](Log::MessageEvent& message) {
                       message.metadata().set("Secure Input Enabled", isSecureInputEnabled);
                     });
  Diagnostics::record(DiagnosticsEvent::HyperKeyUp{kCapsLockUsage});
  if (auto released = makeSyntheticFlagsChangedEvent({})) AS::CGEventPost(AS::kCGHIDEventTap, released);
}

void CapsLockEventTapHandler::setHyperKeyFlags(AS::CGEventFlags flags) {
  std::lock_guard lock(mutex_);
  hyperKeyFlags_ = flags;
}

AS::CGEventFlags CapsLockEventTapHandler::hyperKeyFlags() const {
  std::lock_guard lock(mutex_);
  return hyperKeyFlags_;
}

bool CapsLockEventTapHandler::isHyperKeyActive() const {
  std::lock_guard lock(mutex_);
  return std::holds_alternative<HyperKeyActive>(keyState_);
}

// --- The event-tap implementation ---

CapsLockCGEventTapKeyImplementation::CapsLockCGEventTapKeyImplementation(
    std::shared_ptr<CapsLockEventTapHandler> handler, std::shared_ptr<KeyRemapper> remapper)
    : handler_(std::move(handler)), remapper_(std::move(remapper)) {}

CapsLockCGEventTapKeyImplementation::~CapsLockCGEventTapKeyImplementation() {
  if (secureInputObserver_) secureInputObserver_->cancel();
  if (!remapped_ || !remapper_) return;
  // A remap that outlived its implementation (a failed start) is undone
  // on the main actor; a failure is left to the log of the remapper.
  MainActor::runOrStartDetached([remapper = remapper_] {
    try {
      auto previous = remapper->resetKeyMap();
      Diagnostics::record(DiagnosticsEvent::KeyMapReset{std::move(previous)});
    } catch (const KeyRemapper::Error& error) {
      Diagnostics::record(DiagnosticsEvent::FailedToResetKeyMap{error.keyboardName()});
    } catch (const Foundation::Error&) {
      // Ignored: the teardown has nobody to tell.
    }
  });
}

KeyImplementationHealth CapsLockCGEventTapKeyImplementation::health() const {
  return interceptorHealth(registration_ && registration_->isActive(), std::nullopt);
}

void CapsLockCGEventTapKeyImplementation::enable() {
  Dispatch::preconditionMainThread("The Caps Lock Hyper key");
  if (registration_) return;
  Log::logger::info(Log::Domains::HyperKey(), "Enabling Caps Lock CGEventTap Hyper Key implementation...");
  const KeyMap keyMap{{HID::Key::capsLock, HID::Key::f20}};
  try {
    if (!remapper_) throw StartupError::failedToSetUpHyperKey(std::nullopt);
    try {
      remapper_->mapKeys(keyMap);
      remapped_ = true;
      Diagnostics::record(DiagnosticsEvent::KeysRemapped{keyMap});
    } catch (const KeyRemapper::Error& error) {
      Diagnostics::record(DiagnosticsEvent::FailedToRemapKeys{error.keyboardName()});
      throw;
    }
    registration_ = Keyboard::Interceptor::insertHandler(
        Keyboard::Interceptor::EventMask::keyDown() | Keyboard::Interceptor::EventMask::keyUp() |
            Keyboard::Interceptor::EventMask::flagsChanged(),
        [handler = handler_](const AS::CGEventRef& event) { return handler->handle(event); });
  } catch (const Keyboard::Interceptor::SetupError& error) {
    if (error.errorCase() == Keyboard::Interceptor::SetupError::Case::missingAccessibilityPermissions) {
      throw StartupError(StartupError::Case::missingAccessibilityPermissions);
    }
    throw StartupError::failedToSetUpHyperKey(std::nullopt);
  } catch (const KeyRemapper::Error& error) {
    throw StartupError::failedToSetUpHyperKey(error.keyboardName());
  }
  if (secureInputObserver_) secureInputObserver_->cancel();
  // Ends with the sequence (at once when the window server refuses it),
  // or when `disable` or the release cancels it.
  secureInputObserver_ = MainActor::startTask(
      [weakHandler = std::weak_ptr<CapsLockEventTapHandler>(handler_)]() -> Async<void> {
        auto states = SecureInputStateNotifications().makeAsyncIterator();
        while (true) {
          auto next = co_await states.next();
          if (!next) break;
          if (auto handler = weakHandler.lock()) handler->resetAfterSecureInputTransition(*next);
        }
      },
      std::nullopt, TaskPriority::low);
}

void CapsLockCGEventTapKeyImplementation::resetKeyMap() {
  try {
    auto previous = remapper_ ? remapper_->resetKeyMap() : KeyMap{};
    remapped_ = false;
    Diagnostics::record(DiagnosticsEvent::KeyMapReset{std::move(previous)});
  } catch (const KeyRemapper::Error& error) {
    remapped_ = false;
    Diagnostics::record(DiagnosticsEvent::FailedToResetKeyMap{error.keyboardName()});
    throw;
  }
}

void CapsLockCGEventTapKeyImplementation::disable() {
  Dispatch::preconditionMainThread("The Caps Lock Hyper key");
  Log::logger::info(Log::Domains::HyperKey(), "Disabling Caps Lock Event Tap Hyper Key implementation...");
  if (secureInputObserver_) secureInputObserver_->cancel();
  secureInputObserver_.reset();
  try {
    resetKeyMap();
    Log::logger::info(Log::Domains::HyperKey(), "Disabled Caps Lock CGEventTap Hyper Key implementation");
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::HyperKey(), "Failed to disable Caps Lock CGEventTap Hyper Key implementation",
                       error.clone());
  }
  registration_.reset();
}

}  // namespace tolvane::HyperKey
