#include "TolvaneHyperKey/HID+Key.hpp"

#include <array>

namespace tolvane::HID {

namespace {

struct KeyRow {
  Key key;
  std::uint64_t usage;
  std::string_view name;
};

constexpr std::array<KeyRow, 22> kKeys{{
    {Key::capsLock, 0x39, "capsLock"},
    {Key::leftControl, 0xE0, "leftControl"},
    {Key::leftShift, 0xE1, "leftShift"},
    {Key::leftOption, 0xE2, "leftOption"},
    {Key::leftCommand, 0xE3, "leftCommand"},
    {Key::rightControl, 0xE4, "rightControl"},
    {Key::rightShift, 0xE5, "rightShift"},
    {Key::rightOption, 0xE6, "rightOption"},
    {Key::rightCommand, 0xE7, "rightCommand"},
    {Key::f1, 0x3A, "f1"},
    {Key::f2, 0x3B, "f2"},
    {Key::f3, 0x3C, "f3"},
    {Key::f4, 0x3D, "f4"},
    {Key::f5, 0x3E, "f5"},
    {Key::f6, 0x3F, "f6"},
    {Key::f7, 0x40, "f7"},
    {Key::f8, 0x41, "f8"},
    {Key::f9, 0x42, "f9"},
    {Key::f10, 0x43, "f10"},
    {Key::f11, 0x44, "f11"},
    {Key::f12, 0x45, "f12"},
    {Key::f20, 0x6F, "f20"},
}};

constexpr std::array<Key, 22> kAllKeys = [] {
  std::array<Key, 22> keys{};
  for (std::size_t index = 0; index < kKeys.size(); ++index) keys[index] = kKeys[index].key;
  return keys;
}();

const KeyRow& row(Key key) { return kKeys[static_cast<std::size_t>(key)]; }

}  // namespace

std::uint64_t rawValue(Key key) { return row(key).usage; }

std::optional<Key> fromRawValue(Tag<Key>, std::uint64_t usage) {
  for (const auto& entry : kKeys) {
    if (entry.usage == usage) return entry.key;
  }
  return std::nullopt;
}

std::string_view caseName(Key key) { return row(key).name; }

bool isModifier(Key key) { return rawValue(key) >= 0xE0 && rawValue(key) <= 0xE7; }

std::optional<std::string_view> karabinerKeyCode(Key key) {
  static constexpr std::array<std::string_view, 21> kCodes{
      "caps_lock",   "left_control", "left_shift",
      "left_option", "left_command", "right_control",
      "right_shift", "right_option", "right_command",
      "f1",          "f2",           "f3",
      "f4",          "f5",           "f6",
      "f7",          "f8",           "f9",
      "f10",         "f11",          "f12",
  };
  const auto index = static_cast<std::size_t>(key);
  if (index >= kCodes.size()) return std::nullopt;
  return kCodes[index];
}

}  // namespace tolvane::HID

namespace tolvane {

template <>
std::span<const HID::Key> allCases<HID::Key>() {
  return HID::kAllKeys;
}

}  // namespace tolvane
