#pragma once

#include <cstdint>
#include <map>

namespace ApplicationServices {

// A virtual key code: the layout-independent code of a key on a Mac
// keyboard, which key events carry.
using CGKeyCode = std::uint16_t;

// The flags word of a key event: device-independent modifier bits in the
// upper half, device-dependent side bits (left and right keys) below 0x10000.
struct CGEventFlags {
  std::uint64_t rawValue = 0;

  static constexpr CGEventFlags maskAlphaShift() { return {0x10000}; }
  static constexpr CGEventFlags maskShift() { return {0x20000}; }
  static constexpr CGEventFlags maskControl() { return {0x40000}; }
  static constexpr CGEventFlags maskAlternate() { return {0x80000}; }
  static constexpr CGEventFlags maskCommand() { return {0x100000}; }
  static constexpr CGEventFlags maskNumericPad() { return {0x200000}; }
  static constexpr CGEventFlags maskHelp() { return {0x400000}; }
  static constexpr CGEventFlags maskSecondaryFn() { return {0x800000}; }

  constexpr bool contains(CGEventFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr CGEventFlags operator|(CGEventFlags a, CGEventFlags b) { return {a.rawValue | b.rawValue}; }
  friend constexpr bool operator==(CGEventFlags, CGEventFlags) = default;
};

// The integer fields of an event that the system reads, by the platform's
// field numbers.
enum CGEventField : std::uint32_t {
  kCGKeyboardEventAutorepeat = 8,
  kCGKeyboardEventKeycode = 9,
};

// One input event: its flags and its integer fields. A plain value; the
// event tap and the simulated desktop make and read them.
class CGEvent {
 public:
  // Returns the field's value; a field never set reads as 0, as on the
  // platform. The key-code field holds 16 bits, so it reads back as what
  // its low 16 bits were set to.
  std::int64_t getIntegerValueField(CGEventField field) const;
  void setIntegerValueField(CGEventField field, std::int64_t value);

  CGEventFlags flags() const { return flags_; }
  void setFlags(CGEventFlags flags) { flags_ = flags; }

 private:
  std::map<std::uint32_t, std::int64_t> fields_;
  CGEventFlags flags_;
};

}  // namespace ApplicationServices
