#pragma once

#include <cstdint>

namespace AppKit {

// An input event as the application framework hands it over. Only the
// modifier flags are needed so far; the simulated desktop grows the rest.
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
};

}  // namespace AppKit
