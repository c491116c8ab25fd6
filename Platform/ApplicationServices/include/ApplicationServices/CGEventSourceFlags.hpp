#pragma once

#include <array>
#include <cstdint>

#include "ApplicationServices/CGEvent.hpp"

namespace ApplicationServices {

// A modifier key of a Mac keyboard and the flags it holds down: the
// device-independent bit and its side's device-dependent bit.
struct ModifierKeyFlags {
  CGKeyCode key;
  std::uint64_t flags;
};
inline constexpr std::array<ModifierKeyFlags, 10> kModifierKeyFlags{{
    {55, 0x100000 | 0x8},    // left command
    {54, 0x100000 | 0x10},   // right command
    {56, 0x20000 | 0x2},     // left shift
    {60, 0x20000 | 0x4},     // right shift
    {58, 0x80000 | 0x20},    // left option
    {61, 0x80000 | 0x40},    // right option
    {59, 0x40000 | 0x1},     // left control
    {62, 0x40000 | 0x2000},  // right control
    {57, 0x10000},           // caps lock
    {63, 0x800000},          // function
}};

// The modifier flags of the state table's held modifier keys
// (`CGEventSourceFlagsState`): each key's device-independent bit and its
// side's device-dependent bit, as a key event carries them. Asks the
// installed event service for each modifier key's state; none without one.
CGEventFlags CGEventSourceFlagsState(CGEventSourceStateID state);

}  // namespace ApplicationServices
