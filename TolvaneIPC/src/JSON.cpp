#include "TolvaneIPC/JSON.hpp"

#include <cstdint>

#include "TolvaneLog/Interpolation.hpp"

namespace tolvane {

namespace JSON {

// Function-local statics: made once, under the language's once-only guard.
const JSONEncoder& encoder() {
  static const JSONEncoder shared;
  return shared;
}

const JSONDecoder& decoder() {
  static const JSONDecoder shared;
  return shared;
}

}  // namespace JSON

namespace json_text_detail {

namespace {

// Whether every sequence is well-formed UTF-8 (the Unicode standard's table
// of well-formed byte sequences): the common case, checked without copying.
bool isValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      length = 3;
    } else if (lead == 0xED) {
      length = 3, high = 0x9F;
    } else if (lead == 0xF0) {
      length = 4, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4, high = 0x8F;
    } else {
      return false;
    }
    if (size - i < length) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string validUTF8(std::string bytes) {
  if (isValidUTF8(bytes)) return bytes;
  return Log::repairedUTF8(bytes);
}

}  // namespace json_text_detail

}  // namespace tolvane
