/*
 * Walks UTF-8 text strictly, passing each code point to a visitor and stopping at the first
 * ill-formed sequence, by when the visitor has already had the points before it.
 */
#pragma once

#include <cstddef>
#include <string_view>

namespace Foundation {

// Decodes UTF-8 into code points; false for bytes that are not UTF-8.
template <class Visit>
bool forEachCodePoint(std::string_view text, Visit visit) {
  std::size_t index = 0;
  while (index < text.size()) {
    auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = 1;
    char32_t point = lead;
    if (lead >= 0x80) {
      // Two-byte leads begin at C2, since C0 and C1 could only start overlong forms.
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
      } else {
        return false;
      }
      if (text.size() - index < length) return false;
      for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[index + i]);
        if ((next & 0xC0) != 0x80) return false;
        point = (point << 6) | (next & 0x3F);
      }
      // The bytes E0 80 80 would give 0, an overlong form, and ED A0 80 would give D800, a
      // surrogate.
      if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
          (point >= 0xD800 && point <= 0xDFFF)) {
        return false;
      }
    }
    visit(point);
    index += length;
  }
  return true;
}

}  // namespace Foundation
