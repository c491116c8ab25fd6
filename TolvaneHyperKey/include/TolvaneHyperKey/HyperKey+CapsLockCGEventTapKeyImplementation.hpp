#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneHyperKey/KeyRemapper.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace tolvane::HyperKey {

// The key code of the remapped Caps Lock (F20), of the flags-changed
// events the Hyper key makes (left Command), and of Escape.
inline constexpr ApplicationServices::CGKeyCode kF20KeyCode = 90;
inline constexpr ApplicationServices::CGKeyCode kSyntheticModifierKeyCode = 55;
inline constexpr ApplicationServices::CGKeyCode kEscapeKeyCode = 53;
// The usage the Caps Lock key's diagnostics name.
inline constexpr std::uint32_t kCapsLockUsage = 0x39;
// Flags of a flags-changed event that mark a held Hyper key as used: the
// side bits of every modifier, right Control, numeric pad, help and Fn.
inline constexpr std::uint64_t kOtherModifierMask = 0xE0207F;

// Applies the hyper flags to an event's flags: Caps Lock (alpha shift)
// goes, the hyper flags come, each with its left-side device bit.
ApplicationServices::CGEventFlags applyHyperKeyFlags(ApplicationServices::CGEventFlags flags,
                                                     ApplicationServices::CGEventFlags hyperKeyFlags);

// Makes a flags-changed event of the synthetic modifier key with `flags`.
ApplicationServices::CGEventRef makeSyntheticFlagsChangedEvent(ApplicationServices::CGEventFlags flags);

// Posts Escape down and up (flags 0) at the HID event tap and records
// `escTriggered`; when an event cannot be made nothing is posted and
// `failedToTriggerEsc` is recorded. Any thread.
void postEscapeKeyStroke();

// The per-press state machine of the F20 key (the remapped Caps Lock).
// `handle` runs on the interceptor's tap thread; the flags setter and the
// secure input reset on the main actor; all of them hold `mutex_` for one
// event. Key-up work on the main actor goes to a new task, never awaited.
// Shared by the implementation and the interceptor's handler closure.
class CapsLockEventTapHandler {
 public:
  // The held duration and whether another key was used meanwhile.
  using KeyUpCallback = std::function<void(Duration held, bool wasUsed)>;

  struct HyperKeyActive {
    ClockInstant activationTimestamp;
    bool hasBeenUsed = false;
  };
  struct Waiting {};
  using KeyState = std::variant<HyperKeyActive, Waiting>;

  // `clock` times presses (the continuous clock in the program).
  CapsLockEventTapHandler(ApplicationServices::CGEventFlags hyperKeyFlags, std::shared_ptr<const Clock> clock,
                          KeyUpCallback onKeyUp);

  // One event in, the interceptor's verdict out. Tap thread (any thread).
  Keyboard::Interceptor::EventModification handle(const ApplicationServices::CGEventRef& event);
  // A secure input transition ends a held press: the flags are released
  // with one posted flags-changed event. Main actor.
  void resetAfterSecureInputTransition(bool isSecureInputEnabled);

  void setHyperKeyFlags(ApplicationServices::CGEventFlags flags);
  ApplicationServices::CGEventFlags hyperKeyFlags() const;
  // Whether F20 is held now; any thread.
  bool isHyperKeyActive() const;

 private:
  Keyboard::Interceptor::EventModification handleLocked(const ApplicationServices::CGEventRef& event);

  std::shared_ptr<const Clock> clock_;
  KeyUpCallback onKeyUp_;
  mutable std::mutex mutex_;
  ApplicationServices::CGEventFlags hyperKeyFlags_;  // under mutex_
  KeyState keyState_ = Waiting{};                    // under mutex_
};

// An implementation that can stand under the Caps Lock implementation:
// one whose added flags can be changed while it runs.
class CapsLockPhysicalImplementation : public KeyImplementation {
 public:
  virtual ApplicationServices::CGEventFlags hyperKeyFlags() const = 0;
  // Takes effect from the next event on.
  virtual void setHyperKeyFlags(ApplicationServices::CGEventFlags flags) = 0;
};

// Caps Lock as the Hyper key through an event tap: the keyboards map Caps
// Lock to F20 (through the key remapper), and a handler at the head of the
// interceptor turns F20 into the hyper flags. Main actor; owned by the
// Caps Lock implementation. Released, it undoes a remap still in place.
class CapsLockCGEventTapKeyImplementation final : public CapsLockPhysicalImplementation {
 public:
  CapsLockCGEventTapKeyImplementation(std::shared_ptr<CapsLockEventTapHandler> handler,
                                      std::shared_ptr<KeyRemapper> remapper);
  ~CapsLockCGEventTapKeyImplementation() override;
  CapsLockCGEventTapKeyImplementation(const CapsLockCGEventTapKeyImplementation&) = delete;
  CapsLockCGEventTapKeyImplementation& operator=(const CapsLockCGEventTapKeyImplementation&) = delete;

  HID::Key physicalKey() const override { return HID::Key::capsLock; }
  KeyImplementationHealth health() const override;
  // Remaps Caps Lock to F20 and installs the handler; throws
  // `StartupError` (other errors pass unchanged). No effect when enabled.
  void enable() override;
  void disable() override;
  ApplicationServices::CGEventFlags hyperKeyFlags() const override { return handler_->hyperKeyFlags(); }
  void setHyperKeyFlags(ApplicationServices::CGEventFlags flags) override { handler_->setHyperKeyFlags(flags); }

  const std::shared_ptr<CapsLockEventTapHandler>& eventTapHandler() const { return handler_; }

 private:
  // Resets the key map, recording the outcome; rethrows a failure.
  void resetKeyMap();

  std::shared_ptr<CapsLockEventTapHandler> handler_;
  std::shared_ptr<KeyRemapper> remapper_;
  // Present while enabled.
  std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration> registration_;
  // Whether a remap of ours may still be in place (undone at release).
  bool remapped_ = false;
  // Watches secure input while enabled; cancelled by `disable` and release.
  std::optional<Task<void>> secureInputObserver_;
};

}  // namespace tolvane::HyperKey
