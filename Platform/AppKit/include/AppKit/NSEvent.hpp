#pragma once

#include <cstdint>
#include <string>

namespace AppKit {

// An input event as the application framework hands it over: its type, its
// modifier flags and, for key events, its characters and key code. A plain
// value; the window server delivers it to the main actor.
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
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    appKitDefined = 13,
    systemDefined = 14,
    applicationDefined = 15,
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

  // A set of event types for monitors: bit n stands for type n.
  struct EventTypeMask {
    std::uint64_t rawValue = 0;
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

  bool operator==(const NSEvent&) const = default;
};

}  // namespace AppKit
