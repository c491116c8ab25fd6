#pragma once

#include <cstddef>
#include <cstdint>

namespace Carbon {

// The platform's names, kept as they are.
// NOLINTBEGIN(readability-identifier-naming)

// The toolbox's basic numbers.
using OSStatus = std::int32_t;
using OSType = std::uint32_t;
using OptionBits = std::uint32_t;
using UniChar = char16_t;
using UniCharCount = std::size_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;

// Returns the four-character code of a four-letter text ('keyb').
constexpr OSType fourCharCode(const char (&text)[5]) {
  return (static_cast<OSType>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<OSType>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<OSType>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<OSType>(static_cast<unsigned char>(text[3]));
}

// NOLINTEND(readability-identifier-naming)

}  // namespace Carbon
