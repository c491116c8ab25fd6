#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane::HID {

// The physical keys that can become the Hyper key, in their declaration
// order. The raw value is the key's usage on the HID keyboard page (0x07);
// the order of the cases is not the order of the raw values. Written as its
// case name in logs and texts.
enum class Key : std::uint8_t {
  capsLock,
  leftControl,
  leftShift,
  leftOption,
  leftCommand,
  rightControl,
  rightShift,
  rightOption,
  rightCommand,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  f20,
};

// The HID usage: caps lock 57, the modifiers 224 to 231, F1 to F12 58 to
// 69, F20 111.
std::uint64_t rawValue(Key key);
// The key of that usage, or nothing (the letter A, 0x04, is none).
std::optional<Key> fromRawValue(Tag<Key>, std::uint64_t usage);
std::string_view caseName(Key key);
// Whether the key is one of the eight modifier keys (left and right
// Control, Shift, Option, Command).
bool isModifier(Key key);
// The name the other vendor's key remapper gives the key in its
// configuration ("caps_lock", "left_control", "f1"); F20 has none.
std::optional<std::string_view> karabinerKeyCode(Key key);

constexpr TypeNameDeclaration codingTypeName(Tag<Key>) { return {"TolvaneHyperKey", "HID.Key"}; }

}  // namespace tolvane::HID

namespace tolvane {
// The 22 keys in declaration order.
template <>
std::span<const HID::Key> allCases<HID::Key>();
}  // namespace tolvane

template <>
struct std::hash<tolvane::HID::Key> {
  std::size_t operator()(tolvane::HID::Key key) const noexcept {
    return std::hash<std::uint64_t>{}(tolvane::HID::rawValue(key));
  }
};
