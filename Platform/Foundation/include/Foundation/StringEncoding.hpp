#pragma once

#include <cstdint>

namespace Foundation {

// The platform's text encodings, with the platform's raw values.
enum class StringEncoding : std::uint64_t {
  ascii = 1,
  utf8 = 4,
  isoLatin1 = 5,
  utf16 = 10,
  utf16BigEndian = 0x90000100,
  utf16LittleEndian = 0x94000100,
  utf32 = 0x8c000100,
  utf32BigEndian = 0x98000100,
  utf32LittleEndian = 0x9c000100,
};

}  // namespace Foundation
