/*
 * Turns one ordinary key into a Hyper key by remapping it to left Command and adding the hyper
 * flags to what is typed while it is held. Two streams meet in RegularKeyEventTapHandler: HID
 * events tell when the key itself goes down and up, and the event tap sees the resulting left
 * Command events and rewrites them. A mutex guards the state both use. RegularKeyImplementation
 * owns the key map, monitor, tap registration and secure input observer, and an unused press ends
 * in onKeyUp_ or the quick-press action. enable and disable must run on the main thread.
 */
#include "TolvaneHyperKey/HyperKey+RegularKeyImplementation.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneHyperKey/HID+DeviceManager.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"

namespace tolvane::HyperKey {

namespace {

namespace AS = ApplicationServices;
using RegularModification = Keyboard::Interceptor::EventModification;

std::uint32_t usageOf(HID::Key key) { return static_cast<std::uint32_t>(HID::rawValue(key)); }

void logRegularKey(const char* message) { Log::logger::info(Log::Domains::HyperKey(), message); }

}  // namespace

// The macOS key codes do not follow the order of the keys (f3 is 99, f4 is 118, f5 is 96), so they
// are listed one by one. A key outside the list gives nullopt, and performQuickPressAction then
// posts nothing.
std::optional<AS::CGKeyCode> functionKeyCode(HID::Key key) {
  switch (key) {
    case HID::Key::f1:
      return 122;
    case HID::Key::f2:
      return 120;
    case HID::Key::f3:
      return 99;
    case HID::Key::f4:
      return 118;
    case HID::Key::f5:
      return 96;
    case HID::Key::f6:
      return 97;
    case HID::Key::f7:
      return 98;
    case HID::Key::f8:
      return 100;
    case HID::Key::f9:
      return 101;
    case HID::Key::f10:
      return 109;
    case HID::Key::f11:
      return 103;
    case HID::Key::f12:
      return 111;
    case HID::Key::f20:
      return 90;
    default:
      return std::nullopt;
  }
}

// --- The handler ---

RegularKeyEventTapHandler::RegularKeyEventTapHandler(HID::Key key, AS::CGEventFlags hyperKeyFlags)
    : key_(key), hyperKeyFlags_(hyperKeyFlags) {}

// Changes the event in place, so passthrough also delivers rewritten flags. process() must have
// recorded the press first: until then the state is Waiting and the event goes on as plain left
// Command.
RegularModification RegularKeyEventTapHandler::handle(const AS::CGEventRef& event) {
  if (!event) return RegularModification::passthrough();
  std::lock_guard lock(mutex_);
  const std::uint64_t original = event->flags().rawValue;
  if ((original & kLeftCommandDeviceFlag) == 0) return RegularModification::passthrough();
  const AS::CGEventType type = event->type();
  auto* active = std::get_if<HyperKeyActive>(&keyState_);
  // A real left Command press carries the same device flag; with the Hyper key up there is no
  // active state and it stays an ordinary Command.
  if (active == nullptr) return RegularModification::passthrough();
  if (type == AS::kCGEventKeyDown) {
    active->hasBeenUsed = true;
  } else if (type == AS::kCGEventFlagsChanged) {
    // The Hyper key's own press is a flags change too, so only a change that shows another
    // modifier counts as use. Without this test a solo press could be marked used and lose its
    // quick press.
    if ((original & kRegularKeyOtherModifierMask) != 0) active->hasBeenUsed = true;
  } else {
    return RegularModification::passthrough();
  }
  // The generic Command flag stays: it is one of the hyper flags.
  const std::uint64_t modified = (original & ~kLeftCommandDeviceFlag) | hyperKeyFlags_.rawValue;
  event->setFlags({modified});
  Diagnostics::record(DiagnosticsEvent::HyperKeyModifiedEvent{type, keyCode(*event), original, modified});
  return RegularModification::passthrough();
}

// Returns a KeyUp only when the configured key is released from a press that nothing used. Down at
// 5.0 s and up at 5.2 s with nothing between gives KeyUp{5.0 s, false}; if handle() rewrote a
// key-down in between, the result is nullopt.
std::optional<RegularKeyEventTapHandler::KeyUp> RegularKeyEventTapHandler::process(const HID::KeyEvent& event,
                                                                                   ClockInstant now) {
  const std::uint32_t usage = usageOf(key_);
  std::lock_guard lock(mutex_);
  if (event.kind == HID::KeyEvent::Kind::keyDown) {
    if (event.usageID == usage) {
      // Also a new press when one is held (its key-up went missing).
      keyState_ = HyperKeyActive{now, false};
      Diagnostics::record(DiagnosticsEvent::HyperKeyDown{usage});
    } else if (std::holds_alternative<Waiting>(keyState_)) {
      Diagnostics::record(DiagnosticsEvent::HyperKeyNotMatched{event.usageID, usage});
    }
    return std::nullopt;
  }
  if (event.usageID != usage) return std::nullopt;
  std::optional<KeyUp> outcome;
  // After reset() the state is already Waiting, so the late key-up of that press yields no quick
  // press.
  if (const auto* active = std::get_if<HyperKeyActive>(&keyState_); active != nullptr && !active->hasBeenUsed) {
    outcome = KeyUp{active->activationTimestamp, false};
  }
  keyState_ = Waiting{};
  Diagnostics::record(DiagnosticsEvent::HyperKeyUp{usage});
  return outcome;
}

// Returns true only when a held press was dropped, which tells the caller whether there is
// anything to log.
bool RegularKeyEventTapHandler::reset() {
  std::lock_guard lock(mutex_);
  if (std::holds_alternative<Waiting>(keyState_)) return false;
  keyState_ = Waiting{};
  return true;
}

void RegularKeyEventTapHandler::setHyperKeyFlags(AS::CGEventFlags flags) {
  std::lock_guard lock(mutex_);
  hyperKeyFlags_ = flags;
}

AS::CGEventFlags RegularKeyEventTapHandler::hyperKeyFlags() const {
  std::lock_guard lock(mutex_);
  return hyperKeyFlags_;
}

bool RegularKeyEventTapHandler::isHyperKeyActive() const {
  std::lock_guard lock(mutex_);
  return std::holds_alternative<HyperKeyActive>(keyState_);
}

// --- The implementation ---

RegularKeyImplementation::RegularKeyImplementation(std::optional<QuickPressAction> quickPressAction, HID::Key key,
                                                   AS::CGEventFlags hyperKeyFlags, RegularKeyServices services)
    : quickPressAction_(quickPressAction),
      key_(key),
      services_(std::move(services)),
      handler_(std::make_shared<RegularKeyEventTapHandler>(key, hyperKeyFlags)) {
  // Callers may leave these three services empty. The remapper gets no default, and enableSteps
  // throws without one.
  if (!services_.openHIDManager) services_.openHIDManager = [] { HID::DeviceManager::useOrOpenHIDManager(); };
  if (!services_.keyEvents) services_.keyEvents = [] { return HID::KeyEventSource::keyEvents(); };
  if (!services_.clock) services_.clock = std::make_shared<ContinuousClock>();
}

RegularKeyImplementation::~RegularKeyImplementation() {
  if (secureInputStateObserver_) secureInputStateObserver_->cancel();
  // remapped_ is also still true when disable was never called. The task captures the remapper and
  // not this, since it may run after the destructor has returned.
  if (!remapped_ || !services_.remapper) return;
  // A remap that outlived its implementation (a failed start) is undone
  // on the main actor; a failure has nobody to tell.
  MainActor::runOrStartDetached([remapper = services_.remapper] {
    try {
      auto previous = remapper->resetKeyMap();
      Diagnostics::record(DiagnosticsEvent::KeyMapReset{std::move(previous)});
    } catch (const KeyRemapper::Error& error) {
      Diagnostics::record(DiagnosticsEvent::FailedToResetKeyMap{error.keyboardName()});
    } catch (const Foundation::Error&) {
      // Ignored, as above.
    }
  });
}

KeyImplementationHealth RegularKeyImplementation::health() const {
  const auto* enabled = std::get_if<Enabled>(&state_);
  if (enabled == nullptr) return interceptorHealth(false, false);
  return interceptorHealth(enabled->keyEventRegistration && enabled->keyEventRegistration->isActive(),
                           !enabled->keyEventsMonitor.isCancelled());
}

// Does nothing when already enabled. Interceptor, HID and remapper errors leave as StartupError.
// state_ is set only once the monitor and the tap registration exist, so a failure before that
// leaves it not enabled and the call can be repeated.
void RegularKeyImplementation::enable() {
  Dispatch::preconditionMainThread("The regular key Hyper key");
  if (isEnabled()) return;
  logRegularKey("Enabling regular key Hyper Key implementation...");
  try {
    enableSteps();
  } catch (const Keyboard::Interceptor::SetupError& error) {
    if (error.errorCase() == Keyboard::Interceptor::SetupError::Case::missingAccessibilityPermissions) {
      throw StartupError(StartupError::Case::missingAccessibilityPermissions);
    }
    throw StartupError::failedToSetUpHyperKey(std::nullopt);
  } catch (const HID::Error& error) {
    startupErrorForHIDError(error.clone())->raise();
  } catch (const KeyRemapper::Error& error) {
    throw StartupError::failedToSetUpHyperKey(error.keyboardName());
  }
  logRegularKey("Enabled regular key Hyper Key implementation");
}

void RegularKeyImplementation::enableSteps() {
  // Comes before the remap, so a HID failure such as a missing permission leaves the key map
  // untouched.
  services_.openHIDManager();
  // handle() recognises the held key by the left Command device flag, so this target and that flag
  // must change together.
  const KeyMap keyMap{{key_, HID::Key::leftCommand}};
  if (!services_.remapper) throw StartupError::failedToSetUpHyperKey(std::nullopt);
  try {
    services_.remapper->mapKeys(keyMap);
    // Set right after mapKeys, so that a throw in a later step still leaves the destructor to undo
    // the map.
    remapped_ = true;
    Diagnostics::record(DiagnosticsEvent::KeysRemapped{keyMap});
  } catch (const KeyRemapper::Error& error) {
    Diagnostics::record(DiagnosticsEvent::FailedToRemapKeys{error.keyboardName()});
    throw;
  } catch (const Foundation::Error&) {
    Diagnostics::record(DiagnosticsEvent::FailedToRemapKeys{std::nullopt});
    throw;
  }
  // Dropped (cancelled) when a later step throws.
  AnyTask monitor = monitorKeyEvents();
  auto registration = interceptKeyEvents();
  state_ = Enabled{std::move(monitor), std::move(registration)};
  if (secureInputStateObserver_) secureInputStateObserver_->cancel();
  // Ends with the sequence (at once when the window server refuses it),
  // or when `disable` or the release cancels it.
  secureInputStateObserver_ = MainActor::startTask(
      [weak = weak_from_this()]() -> Async<void> {
        auto states = SecureInputStateNotifications().makeAsyncIterator();
        while (true) {
          auto waiting = states.next();
          auto next = co_await std::move(waiting);
          if (!next) break;
          // The strong reference lasts for one turn of the loop, so waiting for the next state
          // does not keep the implementation alive.
          auto self = weak.lock();
          if (!self) break;
          self->resetHyperKeyStateAfterSecureInputTransition(*next);
        }
      },
      std::nullopt, TaskPriority::low);
}

AnyTask RegularKeyImplementation::monitorKeyEvents() {
  // Taken before the task starts, so an HID::Error from keyEvents() reaches enable and becomes a
  // startup error; inside the task it would only be logged.
  auto events = services_.keyEvents();
  // Ends when its stream ends or fails, or when its handle's last copy
  // goes (cancelled), which ends the subscription.
  return AnyTask(MainActor::startTask([weak = weak_from_this(), events]() -> Async<void> {
    Log::logger::debug(Log::Domains::HyperKey(), "Listening for HID key events...");
    Foundation::AnyError failure;
    try {
      while (true) {
        auto waiting = events.next();
        auto next = co_await std::move(waiting);
        // A value that came before the cancellation was seen is not ours
        // any more: the implementation was disabled meanwhile.
        if (!next || CurrentTask::isCancelled()) break;
        auto self = weak.lock();
        if (!self) break;
        self->processKeyEvent(*next);
      }
    } catch (const Foundation::CancellationError&) {
      // Cancelled by its handle: the end of monitoring, not a failure.
    } catch (...) {
      failure = Foundation::currentError();
    }
    if (failure) Log::logger::error(Log::Domains::HyperKey(), "Failed to handle HID key event", failure);
  }));
}

// The callback holds its own share of the handler and no reference to the implementation, so it
// stays valid while the registration can call it.
std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration> RegularKeyImplementation::interceptKeyEvents() {
  Log::logger::debug(Log::Domains::HyperKey(), "Adding Keyboard.Interceptor event handler");
  return Keyboard::Interceptor::insertHandler(
      Keyboard::Interceptor::EventMask::keyDown() | Keyboard::Interceptor::EventMask::keyUp() |
          Keyboard::Interceptor::EventMask::flagsChanged(),
      [handler = handler_](const AS::CGEventRef& event) { return handler->handle(event); });
}

// With onKeyUp_ set, the callback takes the press over and the quick-press action does not run.
void RegularKeyImplementation::processKeyEvent(const HID::KeyEvent& event) {
  auto keyUp = handler_->process(event, services_.clock->now());
  if (!keyUp) return;
  if (onKeyUp_) {
    onKeyUp_(keyUp->activationTimestamp, keyUp->hasBeenUsed);
    return;
  }
  performQuickPressAction();
}

// Posts Escape or the key's own stroke, which the remap to left Command has replaced. For f5 with
// triggerKey the code is 96, posted as a down and then an up.
void RegularKeyImplementation::performQuickPressAction() {
  if (!quickPressAction_) return;
  const auto code = *quickPressAction_ == QuickPressAction::triggerEscape ? std::optional<AS::CGKeyCode>(kEscapeKeyCode)
                                                                          : functionKeyCode(key_);
  if (!code) return;
  auto source = AS::CGEventSourceCreate(AS::kCGEventSourceStateHIDSystemState);
  auto down = AS::CGEventCreateKeyboardEvent(source, *code, true);
  auto up = AS::CGEventCreateKeyboardEvent(source, *code, false);
  // An event that cannot be made skips the action, unrecorded.
  if (!down || !up) return;
  // Cleared so that the stroke carries no modifiers that are still held at the event source.
  down->setFlags({});
  up->setFlags({});
  AS::CGEventPost(AS::kCGHIDEventTap, down);
  AS::CGEventPost(AS::kCGHIDEventTap, up);
}

// Runs when secure input turns on and when it turns off; the bool only goes into the log. A held
// press is dropped without a quick press, and HyperKeyUp is recorded to close its HyperKeyDown.
void RegularKeyImplementation::resetHyperKeyStateAfterSecureInputTransition(bool isSecureInputEnabled) {
  if (!handler_->reset()) return;
  Log::logger::debug(Log::Domains::HyperKey(), "Resetting Hyper Key state after secure input state transition", nullptr,
                     false, [isSecureInputEnabled](Log::MessageEvent& message) {
                       message.metadata().set("Secure Input Enabled", isSecureInputEnabled);
                     });
  Diagnostics::record(DiagnosticsEvent::HyperKeyUp{usageOf(key_)});
}

// remapped_ goes false on a KeyRemapper::Error as well, so the destructor does not try again. The
// error is rethrown for disable to log.
void RegularKeyImplementation::resetKeyMap() {
  try {
    auto previous = services_.remapper ? services_.remapper->resetKeyMap() : KeyMap{};
    remapped_ = false;
    Diagnostics::record(DiagnosticsEvent::KeyMapReset{std::move(previous)});
  } catch (const KeyRemapper::Error& error) {
    remapped_ = false;
    Diagnostics::record(DiagnosticsEvent::FailedToResetKeyMap{error.keyboardName()});
    throw;
  }
}

// Has no isEnabled check, so a call after a failed enable still puts the key map back. A logged
// reset error does not stop the change to NotEnabled.
void RegularKeyImplementation::disable() {
  Dispatch::preconditionMainThread("The regular key Hyper key");
  logRegularKey("Disabling regular key Hyper Key implementation...");
  if (secureInputStateObserver_) secureInputStateObserver_->cancel();
  secureInputStateObserver_.reset();
  try {
    // The map goes back while the tap handler is still registered; with the handler removed first,
    // a press in between would act as plain left Command.
    resetKeyMap();
    logRegularKey("Disabled regular key Hyper Key implementation");
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::HyperKey(), "Failed to disable regular key Hyper Key implementation",
                       error.clone());
  }
  // Cancels the monitor (its subscription ends) and removes the handler.
  state_ = NotEnabled{};
}

}  // namespace tolvane::HyperKey
