#include "ApplicationServices/CGEventSourceFlags.hpp"

#include <array>
#include <cstdint>

#include "ApplicationServices/EventService.hpp"

namespace ApplicationServices {

namespace {

struct ModifierFlag {
  CGKeyCode key;
  std::uint64_t flags;
};
// The modifier keys of a Mac keyboard and the flags each holds down.
constexpr std::array<ModifierFlag, 10> kModifierFlags{{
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

}  // namespace

CGEventFlags CGEventSourceFlagsState(CGEventSourceStateID state) {
  auto service = installedEventService();
  if (!service) return {};
  std::uint64_t flags = 0;
  for (const auto& modifier : kModifierFlags) {
    if (service->keyState(state, modifier.key)) flags |= modifier.flags;
  }
  return CGEventFlags{flags};
}

}  // namespace ApplicationServices
