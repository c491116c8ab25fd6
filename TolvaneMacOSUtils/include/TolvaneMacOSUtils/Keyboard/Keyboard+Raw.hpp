#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

#include "AppKit/NSEvent.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

namespace tolvane {

// Whether a key is down in the combined session state (the platform's
// `CGEventSourceKeyState`); the caller supplies the reader, so the record
// stays a plain value. Any thread.
using KeyStateReader = std::function<bool(ApplicationServices::CGKeyCode)>;

// Which keys and modifiers are held at one moment, and in which scope the
// key event that changed them was seen. A plain value: copied and read on
// any thread; a shared one is changed only by its owner.
class Keyboard::RawEvent {
 public:
  using Operation = RawEventOperation;
  using Subscription = RawEventSubscription;

  // The held key codes (never above 126) and modifiers.
  struct State {
    std::set<std::uint16_t> keyCodes;
    Modifiers modifiers;

    State() = default;
    State(std::set<std::uint16_t> codes, Modifiers held) : keyCodes(std::move(codes)), modifiers(held) {}

    // Applies a key event: the function-flag correction, the transition,
    // then pruning. Returns whether the state changed; the scope is not used.
    bool receive(const AppKit::NSEvent& event, Scope scope, const KeyStateReader& keyState);
    // One transition from a key code and raw modifier flags, no correction
    // and no pruning. Each returns whether the state changed.
    bool keyDown(std::uint16_t keyCode, ApplicationServices::CGEventFlags flags);
    bool keyUp(std::uint16_t keyCode, ApplicationServices::CGEventFlags flags);
    bool flagsChanged(ApplicationServices::CGEventFlags flags);
    // Drops codes above 126 and codes the platform reports as not down.
    bool pruneStaleKeyCodes(const KeyStateReader& keyState);
    void reset();

    bool operator==(const State&) const = default;
  };

  RawEvent() = default;
  RawEvent(State state, Scope scope) : state(std::move(state)), scope(scope) {}

  const std::set<std::uint16_t>& keyCodes() const { return state.keyCodes; }
  Modifiers modifiers() const { return state.modifiers; }
  // No key code and no modifier held.
  bool isEmpty() const { return state.keyCodes.empty() && state.modifiers.rawValue() == 0; }

  bool operator==(const RawEvent&) const = default;

  State state;
  Scope scope = Scope::local;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::Keyboard::RawEvent::State> {
  std::size_t operator()(const tolvane::Keyboard::RawEvent::State& state) const noexcept;
};
template <>
struct std::hash<tolvane::Keyboard::RawEvent> {
  std::size_t operator()(const tolvane::Keyboard::RawEvent& event) const noexcept;
};
