#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Carbon/MacTypes.hpp"

namespace Carbon {

// The platform's names, kept as they are.
// NOLINTBEGIN(readability-identifier-naming)

// The key actions of a translation.
inline constexpr std::uint16_t kUCKeyActionDown = 0;
inline constexpr std::uint16_t kUCKeyActionUp = 1;
inline constexpr std::uint16_t kUCKeyActionAutoKey = 2;
inline constexpr std::uint16_t kUCKeyActionDisplay = 3;

// The option that turns dead-key processing off.
inline constexpr OptionBits kUCKeyTranslateNoDeadKeysMask = 1;

// The modifier state of a translation: the toolbox's event modifiers
// shifted right by 8 (command 0x01, shift 0x02, caps lock 0x04, option
// 0x08, control 0x10).
inline constexpr std::uint32_t kUCModifierCommand = 0x01;
inline constexpr std::uint32_t kUCModifierShift = 0x02;
inline constexpr std::uint32_t kUCModifierCapsLock = 0x04;
inline constexpr std::uint32_t kUCModifierOption = 0x08;
inline constexpr std::uint32_t kUCModifierControl = 0x10;

// Statuses of a translation.
inline constexpr OSStatus kUCOutputBufferTooSmall = -25340;
inline constexpr OSStatus kUCInvalidKeyLayout = -25341;

// The seam behind `UCKeyTranslate`: what a key types in a layout (the
// layout's bytes), from and into a dead-key state. Any thread; a
// translator keeps no state of its own between calls.
class KeyTranslator {
 public:
  virtual ~KeyTranslator() = default;

  virtual OSStatus translate(std::span<const std::uint8_t> layout, std::uint16_t keyCode, std::uint16_t keyAction,
                             std::uint32_t modifierKeyState, std::uint32_t keyboardType, OptionBits options,
                             std::uint32_t& deadKeyState, std::u16string& output) = 0;
};

// Installs the process's translator (replacing one). Without one,
// `UCKeyTranslate` stops the process.
void installKeyTranslator(std::shared_ptr<KeyTranslator> translator);

// Translates one key of the layout: the text goes into `unicodeString` (at
// most `maxStringLength` units; a longer text is `kUCOutputBufferTooSmall`,
// with the length it needs in `actualStringLength`). `deadKeyState` is read
// and updated.
OSStatus UCKeyTranslate(std::span<const std::uint8_t> layout, std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                        std::uint32_t modifierKeyState, std::uint32_t keyboardType, OptionBits keyTranslateOptions,
                        std::uint32_t* deadKeyState, UniCharCount maxStringLength, UniCharCount* actualStringLength,
                        UniChar* unicodeString);

// NOLINTEND(readability-identifier-naming)

}  // namespace Carbon
