#include "TolvaneMacOSUtils/Keyboard/Keyboard+Raw.hpp"

namespace tolvane {

namespace {

constexpr std::uint16_t kHighestTrackedKeyCode = 126;
constexpr std::uint16_t kFunctionKeyCode = 63;
constexpr std::uint64_t kFunctionFlag = 0x800000;

}  // namespace

bool Keyboard::RawEvent::State::keyDown(std::uint16_t keyCode, ApplicationServices::CGEventFlags flags) {
  bool added = keyCode <= kHighestTrackedKeyCode && keyCodes.insert(keyCode).second;
  Modifiers now(flags);
  bool modifiersChanged = now != modifiers;
  modifiers = now;
  return added || modifiersChanged;
}

bool Keyboard::RawEvent::State::keyUp(std::uint16_t keyCode, ApplicationServices::CGEventFlags flags) {
  bool removed = keyCodes.erase(keyCode) > 0;
  Modifiers now(flags);
  bool modifiersChanged = now != modifiers;
  modifiers = now;
  return removed || modifiersChanged;
}

bool Keyboard::RawEvent::State::flagsChanged(ApplicationServices::CGEventFlags flags) {
  Modifiers now(flags);
  bool changed = now != modifiers;
  modifiers = now;
  return changed;
}

bool Keyboard::RawEvent::State::pruneStaleKeyCodes(const KeyStateReader& keyState) {
  auto before = keyCodes.size();
  std::erase_if(keyCodes, [&keyState](std::uint16_t code) {
    return code > kHighestTrackedKeyCode || !keyState(static_cast<ApplicationServices::CGKeyCode>(code));
  });
  return keyCodes.size() != before;
}

void Keyboard::RawEvent::State::reset() {
  keyCodes.clear();
  modifiers = Modifiers();
}

bool Keyboard::RawEvent::State::receive(const AppKit::NSEvent& event, Scope, const KeyStateReader& keyState) {
  using Type = AppKit::NSEvent::EventType;
  ApplicationServices::CGEventFlags flags{event.modifierFlags.rawValue};
  // Arrow and function keys carry the function flag without fn held.
  bool isFnKeyItself = event.type == Type::flagsChanged && event.keyCode == kFunctionKeyCode;
  if ((flags.rawValue & kFunctionFlag) != 0 && !isFnKeyItself && !modifiers.contains(Modifiers::fn()) &&
      !keyState(kFunctionKeyCode)) {
    flags.rawValue &= ~kFunctionFlag;
  }
  bool changed = false;
  switch (event.type) {
    case Type::keyDown:
      changed = keyDown(event.keyCode, flags);
      break;
    case Type::keyUp:
      changed = keyUp(event.keyCode, flags);
      break;
    case Type::flagsChanged:
      changed = flagsChanged(flags);
      break;
    default:
      break;
  }
  bool pruned = pruneStaleKeyCodes(keyState);
  return changed || pruned;
}

}  // namespace tolvane

std::size_t std::hash<tolvane::Keyboard::RawEvent::State>::operator()(
    const tolvane::Keyboard::RawEvent::State& state) const noexcept {
  std::size_t seed = std::hash<std::uint16_t>{}(state.modifiers.rawValue());
  for (auto code : state.keyCodes) seed = seed * 31 + code;
  return seed;
}

std::size_t std::hash<tolvane::Keyboard::RawEvent>::operator()(
    const tolvane::Keyboard::RawEvent& event) const noexcept {
  return std::hash<tolvane::Keyboard::RawEvent::State>{}(event.state) * 31 + static_cast<std::size_t>(event.scope);
}
