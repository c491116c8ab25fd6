#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneHyperKey/HyperKey+CapsLockKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneHyperKey/KeyRemapper.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace tolvane::HyperKey {

// The key code of right Control.
inline constexpr ApplicationServices::CGKeyCode kRightControlKeyCode = 62;

// What the right Control implementation asks of the system: those of the
// Caps Lock implementation, and who hears of secure input transitions.
struct RightControlServices {
  CapsLockServices capsLock;
  // Told on every secure input transition (and at disabling, with false)
  // whether to mirror the Hyper hotkeys, with the hyper modifiers.
  SecureInputMirrorHandler secureInputMirrorHandler;
};

// The per-press state of right Control (the remapped Caps Lock): `handle`
// runs on the tap thread under `mutex`; main-actor code takes it for short
// reads and writes. Shared by the implementation and the interceptor's
// closure.
class RightControlEventTapHandler {
 public:
  struct State {
    ApplicationServices::CGEventFlags hyperKeyFlags;
    std::optional<QuickPressAction> quickPressAction;
    bool isHyperHeld = false;
    bool hasBeenUsed = false;
    std::optional<ClockInstant> hyperKeyActivationTimestamp;
    bool capsLockEnabled = false;
    bool isEnabled = false;
  };
  // A lone press's action for the caller, with the held duration.
  struct QuickPress {
    QuickPressAction action = QuickPressAction::triggerKey;
    Duration held{0};
  };
  struct Outcome {
    Keyboard::Interceptor::EventModification verdict;
    std::optional<QuickPress> quickPress;
  };

  RightControlEventTapHandler(State state, std::shared_ptr<const Clock> clock)
      : clock_(std::move(clock)), state_(state) {}

  // One event in; the caller holds `mutex`.
  Outcome handle(const ApplicationServices::CGEventRef& event);

  // Guards `state`.
  mutable std::mutex mutex;
  State& state() { return state_; }

 private:
  std::shared_ptr<const Clock> clock_;
  State state_;
};

// Caps Lock as the Hyper key through right Control: the keyboards map
// Caps Lock to right Control (and right Control to left Control), and a
// handler at the head of the interceptor turns right Control into the
// hyper flags, with the Caps Lock implementation's quick presses. Main
// actor; owned by the controller (shared: tasks hold it weakly). Released,
// it undoes its remap.
class RightControlKeyImplementation final : public KeyImplementation,
                                            public std::enable_shared_from_this<RightControlKeyImplementation> {
 public:
  RightControlKeyImplementation(ApplicationServices::CGEventFlags hyperKeyFlags,
                                std::optional<QuickPressAction> quickPressAction, RightControlServices services);
  ~RightControlKeyImplementation() override;
  RightControlKeyImplementation(const RightControlKeyImplementation&) = delete;
  RightControlKeyImplementation& operator=(const RightControlKeyImplementation&) = delete;

  HID::Key physicalKey() const override { return HID::Key::capsLock; }
  KeyImplementationHealth health() const override;
  // Throws `StartupError` (other errors pass unchanged); a refused Caps
  // Lock state does not fail it. No effect when enabled.
  void enable() override;
  void disable() override;

  // The controller reconfigures a running key in place.
  void setConfiguration(ApplicationServices::CGEventFlags hyperKeyFlags,
                        std::optional<QuickPressAction> quickPressAction);
  const std::shared_ptr<RightControlEventTapHandler>& eventTapHandler() const { return handler_; }
  bool isEnabled() const { return isEnabled_; }

  // A secure input transition: ends a held press when it turned on, and
  // tells the mirror handler. Main actor.
  void secureInputChanged(bool isSecureInputEnabled);
  // The Caps Lock toggle of a lone press. Main actor.
  void toggleCapsLock(Duration held);

 private:
  // Ends a held press with a posted release (unless right Control is
  // still down); nothing when none is held.
  void releaseHeldPress();
  Keyboard::Modifiers hyperModifiers() const;

  std::shared_ptr<RightControlEventTapHandler> handler_;
  RightControlServices services_;
  bool isEnabled_ = false;
  bool remapped_ = false;
  std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration> registration_;
  // Watches secure input while enabled; cancelled by `disable` and release.
  std::optional<Task<void>> secureInputObserver_;
};

}  // namespace tolvane::HyperKey
