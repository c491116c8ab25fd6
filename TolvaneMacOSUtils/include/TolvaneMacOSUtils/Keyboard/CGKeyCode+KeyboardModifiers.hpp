#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

namespace tolvane {

// A set of modifier keys, held as one 16-bit raw value. Besides the six
// families (command, option, control, shift, caps lock, fn) it records for
// command, option, control and shift which key is meant: no side bit means
// either key, one side bit that key, both side bits both keys. Side bits
// count only together with their family bit. A plain value, equal and
// hashed by its raw value; every member is a pure function.
//
//   command 0x0001 (left 0x0002, right 0x0004)   option 0x0008 (0x0010, 0x0020)
//   control 0x0040 (0x0080, 0x0100)              shift  0x0200 (0x0400, 0x0800)
//   caps lock 0x1000                             fn     0x2000
class Keyboard::Modifiers {
 public:
  // The side of one family.
  enum class Trigger : std::uint8_t { any, left, right };

  // The six family bits together.
  static constexpr std::uint16_t kFamilyMask = 0x3249;
  // Every other bit: side bits and the two unnamed top bits.
  static constexpr std::uint16_t kSelectiveMask = 0xCDB6;

  constexpr Modifiers() = default;
  constexpr explicit Modifiers(std::uint16_t rawValue) : rawValue_(rawValue) {}
  // The union of the sets.
  constexpr Modifiers(std::initializer_list<Modifiers> sets) {
    for (Modifiers set : sets) rawValue_ |= set.rawValue_;
  }
  // The modifiers of an event's flags: a family when its device-independent
  // bit or one of its device (side) bits is set, the side when its device bit
  // is set. Other flag bits are ignored.
  explicit Modifiers(ApplicationServices::CGEventFlags flags);
  // The same for the application framework's flags, which share the bits.
  explicit Modifiers(AppKit::NSEvent::ModifierFlags flags)
      : Modifiers(ApplicationServices::CGEventFlags{flags.rawValue}) {}
  // The set that a glyph text written in code spells; stops the process when
  // the literal does not parse. Use `fromText` for outside text.
  explicit Modifiers(const char* literal);

  // Parses the glyph text (see `description`): family glyphs each followed
  // by up to two side marks, "⇪" and "fn", read by whole characters. Nothing
  // for any other character, and for a token that adds nothing to what was
  // read before it (a subset of it): "⌘⌘" and "⌘⌘⏴" fail, "⌘⏴⌘⏵" gives
  // command with both sides. The empty text gives the empty set.
  static std::optional<Modifiers> fromText(std::string_view text);
  // The set of one modifier key's virtual key code (54 to 63), or nothing.
  static std::optional<Modifiers> fromModifierKeyCode(ApplicationServices::CGKeyCode code);

  static constexpr Modifiers command() { return Modifiers(0x0001); }
  static constexpr Modifiers option() { return Modifiers(0x0008); }
  static constexpr Modifiers control() { return Modifiers(0x0040); }
  static constexpr Modifiers shift() { return Modifiers(0x0200); }
  static constexpr Modifiers capslock() { return Modifiers(0x1000); }
  static constexpr Modifiers fn() { return Modifiers(0x2000); }
  // The family with the side: its bit alone for `any`, with its left or
  // right bit otherwise.
  static constexpr Modifiers command(Trigger side) { return sided(0x0001, side); }
  static constexpr Modifiers option(Trigger side) { return sided(0x0008, side); }
  static constexpr Modifiers control(Trigger side) { return sided(0x0040, side); }
  static constexpr Modifiers shift(Trigger side) { return sided(0x0200, side); }

  constexpr std::uint16_t rawValue() const { return rawValue_; }
  constexpr void setRawValue(std::uint16_t rawValue) { rawValue_ = rawValue; }

  constexpr bool isEmpty() const { return rawValue_ == 0; }
  constexpr bool isFunction() const { return (rawValue_ & 0x2000) != 0; }
  constexpr bool isCapslock() const { return (rawValue_ & 0x1000) != 0; }
  // The number of family bits set.
  int count() const;

  // The family's side in this set: nothing without the family bit; `left`
  // or `right` when only that side bit is set; `any` for neither or both.
  std::optional<Trigger> isCommand() const { return side(0x0001); }
  std::optional<Trigger> isOption() const { return side(0x0008); }
  std::optional<Trigger> isControl() const { return side(0x0040); }
  std::optional<Trigger> isShift() const { return side(0x0200); }

  // The set split into single-family sets: command, option, control and
  // shift in this order (a family with both sides gives its left entry, then
  // its right entry), then caps lock, then fn.
  std::vector<Modifiers> individualModifiers() const;
  // Whether any bit outside the family bits is set: some side is named.
  constexpr bool isSelective() const { return (rawValue_ & kSelectiveMask) != 0; }
  // The set without side bits.
  constexpr Modifiers normalized() const { return Modifiers(rawValue_ & kFamilyMask); }

  // Whether this set (observed on an event) triggers the wanted set: the
  // same family bits, and for every family where `wanted` names sides, the
  // same side bits.
  bool trigger(Modifiers wanted) const;
  // The side of this (observed) set for the first of command, option,
  // control and shift whose family both sets hold; `any` when they share
  // none.
  Trigger directionalTrigger(Modifiers of) const;
  // Every family bit of this set is in `other`, and for each family for
  // which `other` names a side, this set names no other side.
  bool isSubset(Modifiers other) const;
  bool isSuperset(Modifiers other) const { return other.isSubset(*this); }
  bool contains(Modifiers member) const { return member.isSubset(*this); }
  constexpr bool isDisjoint(Modifiers other) const { return (rawValue_ & other.rawValue_) == 0; }

  // Bitwise set operations on the raw value.
  friend constexpr Modifiers operator|(Modifiers a, Modifiers b) { return Modifiers(a.rawValue_ | b.rawValue_); }
  friend constexpr Modifiers operator&(Modifiers a, Modifiers b) { return Modifiers(a.rawValue_ & b.rawValue_); }
  friend constexpr Modifiers operator^(Modifiers a, Modifiers b) { return Modifiers(a.rawValue_ ^ b.rawValue_); }
  constexpr Modifiers subtracting(Modifiers other) const { return Modifiers(rawValue_ & ~other.rawValue_); }
  constexpr Modifiers& operator|=(Modifiers other) { return *this = *this | other; }
  constexpr Modifiers& operator&=(Modifiers other) { return *this = *this & other; }
  constexpr Modifiers& operator^=(Modifiers other) { return *this = *this ^ other; }
  constexpr void subtract(Modifiers other) { *this = subtracting(other); }
  // Adds the bits; `inserted` is false when the set already contained the
  // member (by the subset relation).
  std::pair<bool, Modifiers> insert(Modifiers member);
  // Removes the bits; returns the bits that were there, or nothing.
  std::optional<Modifiers> remove(Modifiers member);
  // Adds the bits; returns the bits that were already there, or nothing.
  std::optional<Modifiers> update(Modifiers member);

  // The glyph text: for command, option, control and shift in this order
  // when present, the family glyph (⌘ ⌥ ⌃ ⇧), then "⏴" for the left side
  // and "⏵" for the right side; then "⇪" for caps lock and "fn" for fn.
  std::string description() const;

  friend constexpr bool operator==(Modifiers, Modifiers) = default;

 private:
  static constexpr Modifiers sided(std::uint16_t family, Trigger side) {
    switch (side) {
      case Trigger::any:
        return Modifiers(family);
      case Trigger::left:
        return Modifiers(static_cast<std::uint16_t>(family | (family << 1)));
      case Trigger::right:
        return Modifiers(static_cast<std::uint16_t>(family | (family << 2)));
    }
    return Modifiers(family);
  }
  std::optional<Trigger> side(std::uint16_t family) const;

  std::uint16_t rawValue_ = 0;
};

// The side mark of a trigger: "" for any, "⏴" for left, "⏵" for right.
std::string_view description(Keyboard::Modifiers::Trigger trigger);
// Left and right name a side; any does not.
constexpr bool isSelective(Keyboard::Modifiers::Trigger trigger) {
  return trigger != Keyboard::Modifiers::Trigger::any;
}
// The trigger of a whole text: "" any, "⏴" left, "⏵" right; nothing else.
std::optional<Keyboard::Modifiers::Trigger> triggerFromText(std::string_view text);

// The event flags of a set: for each entry of its individual modifiers, the
// family's device-independent flag and, for an entry naming a side, that
// side's device flag (so both sides set both device flags).
ApplicationServices::CGEventFlags eventFlags(Keyboard::Modifiers modifiers);
// The same set as the application framework's flags.
inline AppKit::NSEvent::ModifierFlags eventModifierFlags(Keyboard::Modifiers modifiers) {
  return {eventFlags(modifiers).rawValue};
}
// Whether an event's flags are exactly the set: the device-independent bits
// (under 0xFFFF0000) equal those of `eventFlags(modifiers)`, and when those
// flags carry device bits, the event carries at least one of them.
bool strictlyMatch(ApplicationServices::CGEventFlags flags, Keyboard::Modifiers modifiers);
inline bool strictlyMatch(AppKit::NSEvent::ModifierFlags flags, Keyboard::Modifiers modifiers) {
  return strictlyMatch(ApplicationServices::CGEventFlags{flags.rawValue}, modifiers);
}
// The key code of a set with exactly one family: the right key's code when
// only the right side is named, else the left key's (54 to 63); else nothing.
std::optional<ApplicationServices::CGKeyCode> modifierKeyCode(Keyboard::Modifiers modifiers);

}  // namespace tolvane

template <>
struct std::hash<tolvane::Keyboard::Modifiers> {
  std::size_t operator()(tolvane::Keyboard::Modifiers modifiers) const noexcept {
    return std::hash<std::uint16_t>{}(modifiers.rawValue());
  }
};
