#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Geometry.hpp"

namespace AppKit {

// An input event as the application framework hands it over: its type, its
// modifier flags, for key events its characters and key code, for mouse
// events its location in its window, the window, the click count and the
// button. A plain value; the window server delivers it to the main actor.
class NSEvent {
 public:
  // The modifier bits of an event. The device-independent bits are those of
  // the event services' flags word (`CGEventFlags`), and the framework keeps
  // the device-dependent side bits below 0x10000 as they came, so one
  // conversion serves both types.
  struct ModifierFlags {
    std::uint64_t rawValue = 0;

    static constexpr ModifierFlags capsLock() { return {1ULL << 16}; }
    static constexpr ModifierFlags shift() { return {1ULL << 17}; }
    static constexpr ModifierFlags control() { return {1ULL << 18}; }
    static constexpr ModifierFlags option() { return {1ULL << 19}; }
    static constexpr ModifierFlags command() { return {1ULL << 20}; }
    static constexpr ModifierFlags numericPad() { return {1ULL << 21}; }
    static constexpr ModifierFlags help() { return {1ULL << 22}; }
    static constexpr ModifierFlags function() { return {1ULL << 23}; }
    static constexpr ModifierFlags deviceIndependentFlagsMask() { return {0xFFFF0000ULL}; }

    constexpr bool contains(ModifierFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr ModifierFlags intersection(ModifierFlags other) const { return {rawValue & other.rawValue}; }
    friend constexpr ModifierFlags operator|(ModifierFlags a, ModifierFlags b) { return {a.rawValue | b.rawValue}; }
    friend constexpr bool operator==(ModifierFlags, ModifierFlags) = default;
  };

  // The platform's event types (their numeric values are the platform's:
  // a key-down event is type 10).
  enum class EventType : std::uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    mouseEntered = 8,
    mouseExited = 9,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    appKitDefined = 13,
    systemDefined = 14,
    applicationDefined = 15,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
  };

  EventType type = EventType::applicationDefined;
  ModifierFlags modifierFlags;
  // Key events only: the characters the key produced and those it produces
  // without modifiers, and the virtual key code.
  std::string characters;
  std::string charactersIgnoringModifiers;
  std::uint16_t keyCode = 0;
  // Key-down events only: whether the key repeats while held.
  bool isARepeat = false;
  // Mouse events only: where it happened in its window's coordinates
  // (origin at the window's bottom left), the window's number (0: none),
  // how many clicks in a row it is, and the button (0 left, 1 right).
  Foundation::CGPoint locationInWindow;
  std::int64_t windowNumber = 0;
  std::int64_t clickCount = 0;
  std::int64_t buttonNumber = 0;
  // Mouse events: how far the mouse moved since the previous mouse event
  // (points; y grows downwards, as the platform's deltas do). Every event:
  // when it happened, seconds of system uptime.
  double deltaX = 0;
  double deltaY = 0;
  double timestamp = 0;
  // Mouse button events: the press's pressure, 0 to 1.
  double pressure = 0;

  // Whether the type is one of the mouse's (buttons, moves, drags).
  bool isMouseEvent() const {
    switch (type) {
      case EventType::leftMouseDown:
      case EventType::leftMouseUp:
      case EventType::rightMouseDown:
      case EventType::rightMouseUp:
      case EventType::mouseMoved:
      case EventType::leftMouseDragged:
      case EventType::rightMouseDragged:
      case EventType::otherMouseDown:
      case EventType::otherMouseUp:
      case EventType::otherMouseDragged:
        return true;
      default:
        return false;
    }
  }

  // The mouse's location now, in screen coordinates (asked of the shared
  // application's window server). Main thread only.
  static Foundation::CGPoint mouseLocation();

  // A set of event types for monitors: bit n stands for type n.
  struct EventTypeMask {
    std::uint64_t rawValue = 0;
    static constexpr EventTypeMask leftMouseDown() { return {1ULL << 1}; }
    static constexpr EventTypeMask leftMouseUp() { return {1ULL << 2}; }
    static constexpr EventTypeMask rightMouseDown() { return {1ULL << 3}; }
    static constexpr EventTypeMask rightMouseUp() { return {1ULL << 4}; }
    static constexpr EventTypeMask mouseMoved() { return {1ULL << 5}; }
    static constexpr EventTypeMask leftMouseDragged() { return {1ULL << 6}; }
    static constexpr EventTypeMask rightMouseDragged() { return {1ULL << 7}; }
    static constexpr EventTypeMask any() { return {~0ULL}; }
    static constexpr EventTypeMask keyDown() { return {1ULL << 10}; }
    static constexpr EventTypeMask keyUp() { return {1ULL << 11}; }
    static constexpr EventTypeMask flagsChanged() { return {1ULL << 12}; }
    static constexpr EventTypeMask systemDefined() { return {1ULL << 14}; }
    // Whether the mask holds events of `type`.
    constexpr bool matches(EventType type) const {
      auto bit = static_cast<std::uint32_t>(type);
      return bit < 64 && (rawValue & (1ULL << bit)) != 0;
    }
    friend constexpr EventTypeMask operator|(EventTypeMask a, EventTypeMask b) { return {a.rawValue | b.rawValue}; }
    friend constexpr bool operator==(EventTypeMask, EventTypeMask) = default;
  };

  // Returns a key-down event of `characters` with `flags`.
  static NSEvent keyDown(std::string characters, ModifierFlags flags, std::uint16_t keyCode = 0) {
    NSEvent event;
    event.type = EventType::keyDown;
    event.modifierFlags = flags;
    event.charactersIgnoringModifiers = characters;
    event.characters = std::move(characters);
    event.keyCode = keyCode;
    return event;
  }
  // Returns a left-button press with `flags` (a choice made with the pointer).
  static NSEvent mouseDown(ModifierFlags flags = ModifierFlags{0}) {
    NSEvent event;
    event.type = EventType::leftMouseDown;
    event.modifierFlags = flags;
    return event;
  }

  // Returns a mouse event of `type` at `location` in the window `window`.
  static NSEvent mouseEvent(EventType type, Foundation::CGPoint location, std::int64_t window, std::int64_t clickCount,
                            ModifierFlags flags = ModifierFlags{0}) {
    NSEvent event;
    event.type = type;
    event.modifierFlags = flags;
    event.locationInWindow = location;
    event.windowNumber = window;
    event.clickCount = clickCount;
    event.buttonNumber =
        (type == EventType::rightMouseDown || type == EventType::rightMouseUp || type == EventType::rightMouseDragged)
            ? 1
            : 0;
    return event;
  }

  bool operator==(const NSEvent&) const = default;
};

}  // namespace AppKit
