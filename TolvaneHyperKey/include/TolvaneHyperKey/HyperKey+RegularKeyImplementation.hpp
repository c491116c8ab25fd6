#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneHyperKey/HyperKey+CapsLockCGEventTapKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneHyperKey/KeyRemapper.hpp"
#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace tolvane::HyperKey {

// The device flag of left Command, which marks the events while the
// function key (remapped to left Command) is held.
inline constexpr std::uint64_t kLeftCommandDeviceFlag = 0x8;
// Flags of a flags-changed event that mark a held function key as used:
// every modifier's side bit but left Command's, numeric pad, help and Fn.
inline constexpr std::uint64_t kRegularKeyOtherModifierMask = 0xE02077;

// The virtual key code a function key posts as itself (F5: 96); nothing
// for a key that is not a function key.
std::optional<ApplicationServices::CGKeyCode> functionKeyCode(HID::Key key);

// What the regular key implementation asks of the system besides the
// event tap. Main actor.
struct RegularKeyServices {
  // Remaps the key to left Command on the keyboards; none means the Hyper
  // key cannot be set up.
  std::shared_ptr<KeyRemapper> remapper;
  // Opens the HID manager; throws `HID::Error`. The device manager's own
  // when none is given.
  std::function<void()> openHIDManager;
  // The keyboards' key transitions; the key event source's when none is
  // given. A stream that fails ends the monitoring.
  std::function<AsyncStream<HID::KeyEvent>()> keyEvents;
  // Stamps presses; the continuous clock when none is given.
  std::shared_ptr<const Clock> clock;
};

// The per-press state of a function key as the Hyper key. The HID side
// (main actor) starts and ends presses; `handle` runs on the interceptor's
// tap thread and turns left Command into the hyper flags while the key is
// held. Both hold `mutex_` for one event. Shared by the implementation and
// the interceptor's handler closure.
class RegularKeyEventTapHandler {
 public:
  struct HyperKeyActive {
    ClockInstant activationTimestamp;
    bool hasBeenUsed = false;
  };
  struct Waiting {};
  using KeyState = std::variant<HyperKeyActive, Waiting>;

  // A release of the key that ended a lone press.
  struct KeyUp {
    ClockInstant activationTimestamp;
    bool hasBeenUsed = false;
  };

  RegularKeyEventTapHandler(HID::Key key, ApplicationServices::CGEventFlags hyperKeyFlags);

  HID::Key key() const { return key_; }
  // One event in, always `passthrough` (changed in place). Any thread.
  Keyboard::Interceptor::EventModification handle(const ApplicationServices::CGEventRef& event);
  // One key transition of the keyboards at `now`; a lone press's release
  // comes back. Main actor.
  std::optional<KeyUp> process(const HID::KeyEvent& event, ClockInstant now);
  // Ends a held press (on every transition); true when one was held.
  bool reset();

  void setHyperKeyFlags(ApplicationServices::CGEventFlags flags);
  ApplicationServices::CGEventFlags hyperKeyFlags() const;
  // Whether the key is held now; any thread.
  bool isHyperKeyActive() const;

 private:
  HID::Key key_;
  mutable std::mutex mutex_;
  ApplicationServices::CGEventFlags hyperKeyFlags_;  // under mutex_
  KeyState keyState_ = Waiting{};                    // under mutex_
};

// A function key (F1 to F12, or F20) as the Hyper key: the keyboards map
// it to left Command, the HID side watches the key itself, and a handler
// at the head of the interceptor turns left Command into the hyper flags
// while the key is held. A lone press posts the key itself or Escape.
// Main actor; owned by the controller (shared: the monitor task and the
// secure input observer hold it weakly). Released, it undoes a remap
// still in place.
class RegularKeyImplementation final : public CapsLockPhysicalImplementation,
                                       public std::enable_shared_from_this<RegularKeyImplementation> {
 public:
  // Replaces the built-in quick-press action: the press's start and
  // whether it was used. Main actor.
  using KeyUpCallback = std::function<void(ClockInstant activationTimestamp, bool wasUsed)>;

  RegularKeyImplementation(std::optional<QuickPressAction> quickPressAction, HID::Key key,
                           ApplicationServices::CGEventFlags hyperKeyFlags, RegularKeyServices services);
  ~RegularKeyImplementation() override;
  RegularKeyImplementation(const RegularKeyImplementation&) = delete;
  RegularKeyImplementation& operator=(const RegularKeyImplementation&) = delete;

  HID::Key physicalKey() const override { return key_; }
  KeyImplementationHealth health() const override;
  // Opens the HID manager, remaps the key to left Command, starts the
  // monitor and installs the handler; throws `StartupError` (other errors
  // pass unchanged). No effect when enabled.
  void enable() override;
  void disable() override;
  bool isEnabled() const { return std::holds_alternative<Enabled>(state_); }

  ApplicationServices::CGEventFlags hyperKeyFlags() const override { return handler_->hyperKeyFlags(); }
  void setHyperKeyFlags(ApplicationServices::CGEventFlags flags) override { handler_->setHyperKeyFlags(flags); }
  std::optional<QuickPressAction> quickPressAction() const { return quickPressAction_; }
  void setQuickPressAction(std::optional<QuickPressAction> action) { quickPressAction_ = action; }
  void setOnKeyUp(KeyUpCallback callback) { onKeyUp_ = std::move(callback); }

  const std::shared_ptr<RegularKeyEventTapHandler>& eventTapHandler() const { return handler_; }

  // Starts the task that feeds the keyboards' key events to the handler.
  AnyTask monitorKeyEvents();
  // Inserts the handler at the head of the interceptor; throws its
  // `SetupError`.
  std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration> interceptKeyEvents();
  // A secure input transition ends a held press; nothing is posted.
  void resetHyperKeyStateAfterSecureInputTransition(bool isSecureInputEnabled);
  // One key transition from the HID side (what the monitor task does).
  void processKeyEvent(const HID::KeyEvent& event);

 private:
  struct Enabled {
    AnyTask keyEventsMonitor;
    std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration> keyEventRegistration;
  };
  struct NotEnabled {};

  void enableSteps();
  void performQuickPressAction();
  // Resets the key map, recording the outcome; rethrows a failure.
  void resetKeyMap();

  std::optional<QuickPressAction> quickPressAction_;
  HID::Key key_;
  RegularKeyServices services_;
  std::shared_ptr<RegularKeyEventTapHandler> handler_;
  std::variant<NotEnabled, Enabled> state_ = NotEnabled{};
  // Watches secure input while enabled; cancelled by `disable` and release.
  std::optional<Task<void>> secureInputStateObserver_;
  KeyUpCallback onKeyUp_;
  // Whether a remap of ours may still be in place (undone at release).
  bool remapped_ = false;
};

}  // namespace tolvane::HyperKey
