#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Raw.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

class ApplicationContext;

// The press-and-release state of one push-to-talk hotkey: a press toggles
// the dictation command in the launcher page; a release after at least
// `releaseDelay` toggles it again, a shorter one leaves it on (tap to
// toggle). Held that long, the page also hears that the hold began.
//
// `handle` runs on the event tap's thread; the layout observer and the
// Secure Input observer call in from the main actor. Everything they read
// and write is `State`, behind the handler's own mutex; no task is started
// under it except the hold notice. Owned by the hotkey registry (shared, so
// a toggle task in flight keeps what it sends); the notice task holds it
// weakly and sends nothing once it is gone.
class PushToTalkEventHandler final : public std::enable_shared_from_this<PushToTalkEventHandler> {
 public:
  // How long a press must be held for its release to toggle again, and
  // when the hold notice goes out.
  static constexpr Duration kReleaseDelay = std::chrono::milliseconds(500);

  // The key codes of F1 to F20, in order.
  static constexpr ApplicationServices::CGKeyCode kFunctionKeyCodes[] = {
      122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
  // The secondary-function flag of key events that a laptop's Fn layer sets.
  static constexpr std::uint64_t kSecondaryFunctionFlag = 0x800000;
  // The key code of the Function (Globe) key.
  static constexpr ApplicationServices::CGKeyCode kFunctionKeyCode = 63;

  struct Active {
    ApplicationServices::CGKeyCode keyCode = 0;
    ClockInstant startInstant;
  };

  // What event handling reads and writes, behind `mutex_`.
  struct State {
    // Absent while inactive.
    std::optional<Active> pushToTalkState;
    Keyboard::Pair keyboards;
    std::optional<Task<void>> notificationTask;
  };

  // `context` carries the page requests; `clock` times presses (the
  // continuous clock in the program); `keyState` tells whether a key is
  // physically down (the combined session state of the event sources).
  PushToTalkEventHandler(std::string id, Keyboard::Shortcut shortcut, std::shared_ptr<ApplicationContext> context,
                         std::shared_ptr<const Clock> clock, Keyboard::Pair keyboards, KeyStateReader keyState);

  const std::string& id() const { return id_; }
  const Keyboard::Shortcut& shortcut() const { return shortcut_; }

  // The interceptor's callback: `drop` when the event is consumed, else
  // `passthrough`. Any thread (the tap's).
  Keyboard::Interceptor::EventModification handle(const ApplicationServices::CGEventRef& event);

  // Takes the newly selected keyboard pair. Any thread.
  void setKeyboards(Keyboard::Pair keyboards);
  // Secure Input went on or off: an active press ends without a toggle.
  // Any thread.
  void secureInputChanged();
  // Whether a press is active, for tests and diagnostics. Any thread.
  bool isActive() const;

  // Sends "general.openTolvaneCommand" with the hotkey's id to the
  // launcher page; a failure is logged ("Push-to-talk hotkey couldn't be
  // triggered") and otherwise ignored.
  Async<void> toggleCommand() const;

  // Whether a key-down event is the shortcut's press under `keyboards`:
  // the event itself, its variant without the secondary-function flag (F
  // keys of key-code shortcuts, Function key up), or the event with the
  // physically held modifiers added. Any thread.
  static bool matchesPress(const Keyboard::Shortcut& shortcut, const ApplicationServices::CGEvent& event,
                           const Keyboard::Pair& keyboards, const KeyStateReader& keyState);
  // The modifiers whose keys are physically down: one side when only that
  // key is down, the family without side when both are.
  static Keyboard::Modifiers heldModifiers(const KeyStateReader& keyState);

 private:
  enum class Outcome : std::uint8_t { pass, consume };
  struct Decision {
    Outcome outcome = Outcome::pass;
    bool toggle = false;
  };

  // Under `mutex_`.
  Decision decide(const ApplicationServices::CGEvent& event);
  Decision releaseCheck(const ApplicationServices::CGEvent& event);
  void beginPress(ApplicationServices::CGKeyCode keyCode);
  void endPress();
  // Outside the lock.
  void startToggle();

  const std::string id_;
  const Keyboard::Shortcut shortcut_;
  const std::shared_ptr<ApplicationContext> context_;
  const std::shared_ptr<const Clock> clock_;
  const KeyStateReader keyState_;
  mutable std::mutex mutex_;
  State state_;  // under mutex_
};

}  // namespace tolvane
