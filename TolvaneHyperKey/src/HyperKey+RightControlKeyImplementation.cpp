/*
 * Makes Caps Lock a Hyper key by remapping it to right Control and turning right Control events in
 * an event tap into changes of the hyper flags. RightControlEventTapHandler tracks the press and
 * reports one that no other key used; the tap callback set in enable then posts Escape or passes
 * the held time to toggleCapsLock on the main actor. The handler's state is shared under its
 * mutex, which handle() does not lock itself. enable remaps, inserts the tap and only then opens
 * the handler; disable closes it before giving back the key map.
 */
#include "TolvaneHyperKey/HyperKey+RightControlKeyImplementation.hpp"

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneHyperKey/HyperKey+CapsLockCGEventTapKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"

namespace tolvane::HyperKey {

namespace {

namespace AS = ApplicationServices;
using RightControlModification = Keyboard::Interceptor::EventModification;

constexpr std::uint64_t kRightControlDeviceFlag = 0x2000;
constexpr std::uint64_t kRightControlAlphaShift = 0x10000;

bool isRightControlDown(AS::CGEventFlags flags) {
  return Keyboard::Modifiers(flags).isControl() == Keyboard::Modifiers::Trigger::right;
}

// Clears both bits before the hyper flags are applied: 0x52000 loses 0x12000, and the remaining
// 0x40000 goes to applyHyperKeyFlags.
AS::CGEventFlags rewrittenFlags(AS::CGEventFlags flags, AS::CGEventFlags hyperKeyFlags) {
  return applyHyperKeyFlags({flags.rawValue & ~(kRightControlAlphaShift | kRightControlDeviceFlag)}, hyperKeyFlags);
}

// Posts the release of the hyper flags unless right Control is still
// physically down (its own release will follow).
void postReleaseUnlessRightControlDown() {
  if (AS::CGEventSourceKeyState(AS::kCGEventSourceStateCombinedSessionState, kRightControlKeyCode)) return;
  if (auto released = makeSyntheticFlagsChangedEvent({})) AS::CGEventPost(AS::kCGHIDEventTap, released);
}

}  // namespace

// The caller must hold the mutex. Nothing is posted here: the outcome carries the verdict for this
// event and, for an unused press with an action set, a quick press to carry out after unlocking.
RightControlEventTapHandler::Outcome RightControlEventTapHandler::handle(const AS::CGEventRef& event) {
  Outcome outcome{RightControlModification::passthrough(), std::nullopt};
  if (!event) return outcome;
  const AS::CGEventType type = event->type();
  // Handled ahead of the isEnabled check. A release can be missed while the tap is off, and a
  // press left as held would put the hyper flags on later keys.
  if (type == AS::kCGEventTapDisabledByTimeout || type == AS::kCGEventTapDisabledByUserInput) {
    if (state_.isHyperHeld) {
      Log::logger::debug(Log::Domains::HyperKey(), "Event tap disabled while Hyper Key was active, resetting state");
      state_.isHyperHeld = false;
      state_.hasBeenUsed = false;
      state_.hyperKeyActivationTimestamp.reset();
    }
    return outcome;
  }
  if (!state_.isEnabled) return outcome;
  const bool rightControlDown = isRightControlDown(event->flags());
  // A repeated press while held, or a release with nothing held, matches neither inner branch and
  // passes unchanged.
  if (type == AS::kCGEventFlagsChanged && keyCode(*event) == kRightControlKeyCode) {
    if (rightControlDown && !state_.isHyperHeld) {
      state_.isHyperHeld = true;
      state_.hasBeenUsed = false;
      state_.hyperKeyActivationTimestamp = clock_->now();
      Diagnostics::record(DiagnosticsEvent::HyperKeyDown{kCapsLockUsage});
      // If the synthetic event cannot be made, the verdict stays passthrough and the original
      // right Control event goes on.
      if (auto pressed = makeSyntheticFlagsChangedEvent(applyHyperKeyFlags({}, state_.hyperKeyFlags))) {
        outcome.verdict = RightControlModification::replace(std::move(pressed));
      }
      return outcome;
    }
    if (!rightControlDown && state_.isHyperHeld) {
      state_.isHyperHeld = false;
      Diagnostics::record(DiagnosticsEvent::HyperKeyUp{kCapsLockUsage});
      if (!state_.hasBeenUsed && state_.quickPressAction && state_.hyperKeyActivationTimestamp) {
        // The time is taken before the timestamp is reset below. A press at 10.00 s released at
        // 10.15 s gives held = 150 ms.
        outcome.quickPress = QuickPress{*state_.quickPressAction, clock_->now() - *state_.hyperKeyActivationTimestamp};
      }
      state_.hasBeenUsed = false;
      state_.hyperKeyActivationTimestamp.reset();
      // The release has to come ahead of the action, so that Escape is not typed with the hyper
      // flags on; a release returned as the verdict would take effect only after the callback.
      if (outcome.quickPress) {
        // The caller posts the release before the action.
        outcome.verdict = RightControlModification::drop();
      } else if (auto released = makeSyntheticFlagsChangedEvent({})) {
        outcome.verdict = RightControlModification::replace(std::move(released));
      }
      return outcome;
    }
    return outcome;
  }
  // rightControlDown covers a key still held after its press was reset by secure input or a
  // disabled tap: what is typed with it still gets the hyper flags.
  if (state_.isHyperHeld || rightControlDown) {
    if (type == AS::kCGEventKeyDown || type == AS::kCGEventKeyUp) {
      // Key-up counts too: if a letter is pressed before Caps Lock and let go during the hold, the
      // press is used and no quick press follows.
      state_.hasBeenUsed = true;
      event->setFlags(rewrittenFlags(event->flags(), state_.hyperKeyFlags));
    } else if (type == AS::kCGEventFlagsChanged) {
      state_.hasBeenUsed = true;
      event->setFlags(rewrittenFlags(event->flags(), state_.hyperKeyFlags));
      outcome.verdict = RightControlModification::replace(event);
    }
  }
  return outcome;
}

RightControlKeyImplementation::RightControlKeyImplementation(AS::CGEventFlags hyperKeyFlags,
                                                             std::optional<QuickPressAction> quickPressAction,
                                                             RightControlServices services)
    : services_(std::move(services)) {
  // The remapper and setCapsLockState get no default: enable throws without the first, and
  // toggleCapsLock records a failure without the second.
  auto& capsLock = services_.capsLock;
  if (!capsLock.romanSwitchState) capsLock.romanSwitchState = [] { return readRomanSwitchState(); };
  if (!capsLock.toggleLastLatinInputSource) {
    capsLock.toggleLastLatinInputSource = [] { TISInputSource::toggleLastLatinInputSource(); };
  }
  if (!capsLock.clock) capsLock.clock = std::make_shared<ContinuousClock>();
  RightControlEventTapHandler::State state;
  state.hyperKeyFlags = hyperKeyFlags;
  state.quickPressAction = quickPressAction;
  handler_ = std::make_shared<RightControlEventTapHandler>(state, capsLock.clock);
}

RightControlKeyImplementation::~RightControlKeyImplementation() {
  if (secureInputObserver_) secureInputObserver_->cancel();
  // remapped_ is still true when enable failed after mapKeys or disable never ran. The task holds
  // the remapper and not this, which may be gone when it runs.
  if (!remapped_ || !services_.capsLock.remapper) return;
  // Undone on the main actor, without diagnostics; a failure is ignored.
  MainActor::runOrStartDetached([remapper = services_.capsLock.remapper] {
    try {
      remapper->resetKeyMap();
    } catch (const Foundation::Error&) {
      // Ignored: the teardown has nobody to tell.
    }
  });
}

KeyImplementationHealth RightControlKeyImplementation::health() const {
  // There is no HID monitor here, so its health is nullopt and not false.
  return interceptorHealth(registration_ && registration_->isActive(), std::nullopt);
}

Keyboard::Modifiers RightControlKeyImplementation::hyperModifiers() const {
  std::lock_guard lock(handler_->mutex);
  return Keyboard::Modifiers(handler_->state().hyperKeyFlags);
}

// Applies from the next event, even within a held press: its later keys get the new flags and its
// release uses the new action.
void RightControlKeyImplementation::setConfiguration(AS::CGEventFlags hyperKeyFlags,
                                                     std::optional<QuickPressAction> quickPressAction) {
  std::lock_guard lock(handler_->mutex);
  handler_->state().hyperKeyFlags = hyperKeyFlags;
  handler_->state().quickPressAction = quickPressAction;
}

// Does nothing when already enabled. An interceptor or remapper error leaves as StartupError with
// isEnabled_ still false, so a later call starts over.
void RightControlKeyImplementation::enable() {
  Dispatch::preconditionMainThread("The right Control Hyper key");
  if (isEnabled_) return;
  Log::logger::info(Log::Domains::HyperKey(), "Enabling Right Control Caps Lock Hyper Key implementation...");
  // The real right Control becomes left Control, so that it keeps working as Control and cannot be
  // taken for the remapped Caps Lock.
  const KeyMap keyMap{{HID::Key::capsLock, HID::Key::rightControl}, {HID::Key::rightControl, HID::Key::leftControl}};
  try {
    if (!services_.capsLock.remapper) throw StartupError::failedToSetUpHyperKey(std::nullopt);
    try {
      services_.capsLock.remapper->mapKeys(keyMap);
      // Set at once, so that a failing insertHandler still leaves the destructor to undo the map.
      remapped_ = true;
      Diagnostics::record(DiagnosticsEvent::KeysRemapped{keyMap});
    } catch (const KeyRemapper::Error& error) {
      Diagnostics::record(DiagnosticsEvent::FailedToRemapKeys{error.keyboardName()});
      throw;
    }
    registration_ = Keyboard::Interceptor::insertHandler(
        Keyboard::Interceptor::EventMask::keyDown() | Keyboard::Interceptor::EventMask::keyUp() |
            Keyboard::Interceptor::EventMask::flagsChanged(),
        [handler = handler_, weak = weak_from_this()](const AS::CGEventRef& event) {
          RightControlEventTapHandler::Outcome outcome;
          {
            std::lock_guard lock(handler->mutex);
            outcome = handler->handle(event);
          }
          if (!outcome.quickPress) return outcome.verdict;
          if (auto released = makeSyntheticFlagsChangedEvent({})) AS::CGEventPost(AS::kCGHIDEventTap, released);
          if (outcome.quickPress->action == QuickPressAction::triggerEscape) {
            postEscapeKeyStroke();
          } else if (Dispatch::DispatchQueue::hasMain()) {
            // Ends when the toggle returns; nothing else stops it.
            MainActor::startDetachedTask([weak, held = outcome.quickPress->held]() -> Async<void> {
              // The implementation may be gone by the time the task runs; the toggle is then
              // dropped.
              if (auto self = weak.lock()) self->toggleCapsLock(held);
              co_return;
            });
          }
          return outcome.verdict;
        });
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
      [weak = weak_from_this()]() -> Async<void> {
        auto states = SecureInputStateNotifications().makeAsyncIterator();
        while (true) {
          auto next = co_await states.next();
          if (!next) break;
          if (auto self = weak.lock()) self->secureInputChanged(*next);
        }
      },
      std::nullopt, TaskPriority::low);
  {
    std::lock_guard lock(handler_->mutex);
    // toggleCapsLock goes by this flag and does not read the system's state, so the flag is set to
    // off along with the system.
    handler_->state().capsLockEnabled = false;
  }
  if (services_.capsLock.setCapsLockState) {
    try {
      services_.capsLock.setCapsLockState(false);
    } catch (const Foundation::Error&) {
      // The light may stay on; the Hyper key works without it.
    }
  }
  {
    std::lock_guard lock(handler_->mutex);
    // The tap has been live since insertHandler, but handle() passes key events on untouched until
    // this is set.
    handler_->state().isEnabled = true;
  }
  isEnabled_ = true;
}

// Ends a held press without a quick press. The state changes under the lock and the release is
// posted after it. When the key is let go later, handle() finds nothing held and does not start a
// quick press.
void RightControlKeyImplementation::releaseHeldPress() {
  {
    std::lock_guard lock(handler_->mutex);
    auto& state = handler_->state();
    if (!state.isHyperHeld) return;
    state.isHyperHeld = false;
    state.hasBeenUsed = false;
    state.hyperKeyActivationTimestamp.reset();
  }
  Diagnostics::record(DiagnosticsEvent::HyperKeyUp{kCapsLockUsage});
  postReleaseUnlessRightControlDown();
}

void RightControlKeyImplementation::secureInputChanged(bool isSecureInputEnabled) {
  if (isSecureInputEnabled) releaseHeldPress();
  if (services_.secureInputMirrorHandler) services_.secureInputMirrorHandler(isSecureInputEnabled, hyperModifiers());
}

// Goes by state first, then by time. With Caps Lock on, a press of any length turns it off. With
// it off, held >= threshold turns it on, so a press of exactly the threshold counts as long. A
// shorter one switches the last Latin input source if the Roman switch is on, and otherwise does
// nothing.
void RightControlKeyImplementation::toggleCapsLock(Duration held) {
  bool capsLockEnabled = false;
  {
    std::lock_guard lock(handler_->mutex);
    // The task may run after disable, and must not change Caps Lock then.
    if (!handler_->state().isEnabled) return;
    capsLockEnabled = handler_->state().capsLockEnabled;
  }
  const auto& capsLock = services_.capsLock;
  const Duration threshold = capsLock.romanSwitchState() ? CapsLockKeyImplementation::kRomanSwitchQuickPressThreshold
                                                         : CapsLockKeyImplementation::kQuickPressThreshold;
  if (capsLockEnabled || held >= threshold) {
    try {
      if (!capsLock.setCapsLockState) throw HID::Error(HID::Error::Case::failedToSetSystemState);
      capsLock.setCapsLockState(!capsLockEnabled);
      {
        std::lock_guard lock(handler_->mutex);
        // Changed only after the setter has returned, so a failure keeps the old value.
        handler_->state().capsLockEnabled = !capsLockEnabled;
      }
      Diagnostics::record(DiagnosticsEvent::CapsLockToggled{});
    } catch (const Foundation::Error& error) {
      Diagnostics::record(DiagnosticsEvent::FailedToToggleCapsLock{error.clone()});
    }
    return;
  }
  if (!capsLock.romanSwitchState()) return;
  try {
    capsLock.toggleLastLatinInputSource();
  } catch (const Foundation::Error& error) {
    Diagnostics::record(DiagnosticsEvent::FailedToToggleCapsLock{error.clone()});
  }
}

// Has no isEnabled_ check, so it also gives back the key map after a failed enable.
void RightControlKeyImplementation::disable() {
  isEnabled_ = false;
  if (secureInputObserver_) secureInputObserver_->cancel();
  secureInputObserver_.reset();
  registration_.reset();
  {
    std::lock_guard lock(handler_->mutex);
    handler_->state().isEnabled = false;
  }
  // Comes after the handler is closed, so that no new press can start behind it and stay held.
  releaseHeldPress();
  if (services_.secureInputMirrorHandler) services_.secureInputMirrorHandler(false, hyperModifiers());
  try {
    auto previous = services_.capsLock.remapper ? services_.capsLock.remapper->resetKeyMap() : KeyMap{};
    remapped_ = false;
    Diagnostics::record(DiagnosticsEvent::KeyMapReset{std::move(previous)});
    Log::logger::info(Log::Domains::HyperKey(), "Disabled Right Control Caps Lock Hyper Key implementation");
  } catch (const KeyRemapper::Error& error) {
    // The map counts as given back even on this error, so the destructor does not try again.
    remapped_ = false;
    Diagnostics::record(DiagnosticsEvent::FailedToResetKeyMap{error.keyboardName()});
    Log::logger::error(Log::Domains::HyperKey(), "Failed to disable Right Control Caps Lock Hyper Key implementation",
                       error.clone());
  }
}

}  // namespace tolvane::HyperKey
