#include "TolvaneMacOSUtils/Shortcut/Shortcut+DoubleTapStateMachine.hpp"

#include <array>
#include <utility>

#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace {

using Machine = Keyboard::Shortcut::DoubleTapStateMachine;
using Trigger = Keyboard::Modifiers::Trigger;

struct Family {
  Machine::BaseModifier base;
  std::uint16_t family;
  std::uint16_t left;
  std::uint16_t right;
};

// In the order a target's families are looked at; caps lock and function
// have no sides.
constexpr std::array<Family, 6> kFamilies{{
    {Machine::BaseModifier::command, 0x0001, 0x0002, 0x0004},
    {Machine::BaseModifier::option, 0x0008, 0x0010, 0x0020},
    {Machine::BaseModifier::control, 0x0040, 0x0080, 0x0100},
    {Machine::BaseModifier::shift, 0x0200, 0x0400, 0x0800},
    {Machine::BaseModifier::capslock, 0x1000, 0, 0},
    {Machine::BaseModifier::function, 0x2000, 0, 0},
}};

const Family* familyOf(Machine::BaseModifier base) {
  for (const auto& family : kFamilies) {
    if (family.base == base) return &family;
  }
  return nullptr;
}

bool hasSides(Machine::BaseModifier base) {
  return base == Machine::BaseModifier::command || base == Machine::BaseModifier::option ||
         base == Machine::BaseModifier::control || base == Machine::BaseModifier::shift;
}

}  // namespace

Keyboard::Shortcut::DoubleTapStateMachine::DoubleTapStateMachine(Modifiers target) : target_(target) {
  const std::uint16_t raw = target.rawValue();
  for (const auto& family : kFamilies) {
    if ((raw & family.family) != 0) {
      base_ = family.base;
      break;
    }
  }
  for (const auto& family : kFamilies) {
    if (!hasSides(family.base) || (raw & family.family) == 0) continue;
    const bool left = (raw & family.left) != 0;
    const bool right = (raw & family.right) != 0;
    if (left && !right) {
      allowedSides_.rawValue = SideSet::kLeft;
    } else if (right && !left) {
      allowedSides_.rawValue = SideSet::kRight;
    } else {
      allowedSides_.rawValue = SideSet::kLeft | SideSet::kRight;
    }
    break;
  }
  if (base_ == BaseModifier::unknown) {
    Log::logger::error(Log::Domains::DesktopUtils{},
                       Log::Message("Double-tap state machine received unsupported modifier target"), nullptr,
                       Log::Submission({"double", "tap", "state", "machine", "unknown", "modifier"}),
                       [target](Log::MessageEvent& event) { event.metadata().set("Target", target.description()); });
  }
}

Keyboard::Shortcut::DoubleTapStateMachine::SideSet Keyboard::Shortcut::DoubleTapStateMachine::sides(
    Modifiers modifiers) const {
  const Family* family = familyOf(base_);
  const std::uint16_t raw = modifiers.rawValue();
  SideSet result;
  if (family == nullptr || (raw & family->family) == 0) return result;
  if ((raw & family->left) != 0) result.rawValue |= SideSet::kLeft;
  if ((raw & family->right) != 0) result.rawValue |= SideSet::kRight;
  if (result.isEmpty()) result.rawValue = SideSet::kLeft | SideSet::kRight;
  return result;
}

bool Keyboard::Shortcut::DoubleTapStateMachine::process(Modifiers modifiers, const std::set<std::uint16_t>& keyCodes,
                                                        ClockInstant now) {
  lastTriggerDirection_.reset();

  SideSet edge;
  bool held = false;
  if (hasSides(base_)) {
    const SideSet current = sides(modifiers);
    const SideSet previous = sides(previousSnapshot_.modifiers);
    edge.rawValue = static_cast<std::uint8_t>(current.rawValue & ~previous.rawValue & allowedSides_.rawValue);
    held = (current.rawValue & allowedSides_.rawValue) != 0;
  } else if (base_ != BaseModifier::unknown) {
    const std::uint16_t family = familyOf(base_)->family;
    const bool isDown = (modifiers.rawValue() & family) != 0;
    const bool before = (previousSnapshot_.modifiers.rawValue() & family) != 0;
    if (isDown && !before) edge.rawValue = SideSet::kLeft | SideSet::kRight;
    held = isDown;
  }
  const bool foreign = (modifiers.rawValue() & Modifiers::kFamilyMask & ~target_.rawValue()) != 0;
  const bool keysChanged = keyCodes != previousSnapshot_.keyCodes;
  const bool noKeys = keyCodes.empty();

  if ((phase_.kind == Phase::Kind::pressed || phase_.kind == Phase::Kind::armed) && now - phase_.since > kTimeout) {
    phase_ = Phase{};
  }

  bool fired = false;
  switch (phase_.kind) {
    case Phase::Kind::idle:
      if (!edge.isEmpty() && !foreign && noKeys) phase_ = Phase{Phase::Kind::pressed, now};
      break;
    case Phase::Kind::pressed:
      if (foreign || keysChanged || !edge.isEmpty()) {
        phase_ = Phase{Phase::Kind::lockout, {}};
      } else if (!held) {
        phase_.kind = Phase::Kind::armed;
      }
      break;
    case Phase::Kind::armed:
      if (foreign || keysChanged) {
        phase_ = Phase{};
      } else if (!edge.isEmpty()) {
        phase_ = Phase{Phase::Kind::lockout, {}};
        if (hasSides(base_)) {
          lastTriggerDirection_ = edge.rawValue == SideSet::kLeft    ? Trigger::left
                                  : edge.rawValue == SideSet::kRight ? Trigger::right
                                                                     : Trigger::any;
        }
        fired = true;
      }
      break;
    case Phase::Kind::lockout:
      if (!held) phase_ = Phase{};
      break;
  }

  previousSnapshot_ = Snapshot{modifiers, keyCodes};
  return fired;
}

void Keyboard::Shortcut::DoubleTapStateMachine::reset() {
  phase_ = Phase{};
  previousSnapshot_ = Snapshot{};
  lastTriggerDirection_.reset();
}

void Keyboard::Shortcut::DoubleTapStateMachine::enterLockout() {
  phase_ = Phase{Phase::Kind::lockout, {}};
  lastTriggerDirection_.reset();
}

}  // namespace tolvane
