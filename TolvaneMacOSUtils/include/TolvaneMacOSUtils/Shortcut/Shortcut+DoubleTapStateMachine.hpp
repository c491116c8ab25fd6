#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// Decides from the held modifiers and keys of each raw key event whether
// one modifier was pressed, released and pressed again within the time-out
// of the first press, with nothing else in between. A value owned by one
// raw event handler; main actor, as that handler is.
class Keyboard::Shortcut::DoubleTapStateMachine {
 public:
  static constexpr Duration kTimeout = std::chrono::milliseconds(300);

  enum class BaseModifier : std::uint8_t { command, option, control, shift, capslock, function, unknown };

  // The sides of the base family that count, in one byte.
  struct SideSet {
    static constexpr std::uint8_t kLeft = 1;
    static constexpr std::uint8_t kRight = 2;
    std::uint8_t rawValue = 0;
    bool isEmpty() const { return rawValue == 0; }
    bool operator==(const SideSet&) const = default;
  };

  struct Phase {
    enum class Kind : std::uint8_t {
      // The base went down at `since` and is still held.
      pressed,
      // The first press (made at `since`) was released.
      armed,
      idle,
      // This press cannot count; waiting for the base to be released.
      lockout,
    };
    Kind kind = Kind::idle;
    ClockInstant since;
    bool operator==(const Phase&) const = default;
  };

  struct Snapshot {
    Modifiers modifiers;
    // Held non-modifier key codes.
    std::set<std::uint16_t> keyCodes;
    bool operator==(const Snapshot&) const = default;
  };

  // A target without any family is logged (once, here) and never fires.
  explicit DoubleTapStateMachine(Modifiers target);

  // Returns true when this event completes a double tap.
  bool process(Modifiers modifiers, const std::set<std::uint16_t>& keyCodes, ClockInstant now);
  void reset();
  // The modifier was used in a key combination: the current press cannot
  // count.
  void enterLockout();

  Modifiers target() const { return target_; }
  Duration timeout() const { return kTimeout; }
  BaseModifier base() const { return base_; }
  SideSet allowedSides() const { return allowedSides_; }
  const Phase& phase() const { return phase_; }
  const Snapshot& previousSnapshot() const { return previousSnapshot_; }
  // The side of the press that completed the last double tap; cleared at
  // the start of every step.
  std::optional<Modifiers::Trigger> lastTriggerDirection() const { return lastTriggerDirection_; }

 private:
  SideSet sides(Modifiers modifiers) const;

  Modifiers target_;
  BaseModifier base_ = BaseModifier::unknown;
  SideSet allowedSides_;
  Phase phase_;
  Snapshot previousSnapshot_;
  std::optional<Modifiers::Trigger> lastTriggerDirection_;
};

}  // namespace tolvane
