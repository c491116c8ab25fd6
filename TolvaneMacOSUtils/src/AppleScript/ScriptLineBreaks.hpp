#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane::AppleScript {

// The length of the line break starting at `text[i]`, or 0 when none does:
// the breaks at which a child-process run splits a script into lines (line
// feed, vertical tab, form feed, carriage return, carriage return plus line
// feed as one, U+0085, U+2028, U+2029). The string literals refuse the
// ones they cannot escape, so both agree on what a break is.
inline std::size_t lineBreakLength(std::string_view text, std::size_t i) {
  auto at = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const auto byte = at(i);
  if (byte == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (byte == '\n' || byte == '\v' || byte == '\f') return 1;
  // U+0085 next line.
  if (byte == 0xC2 && i + 1 < text.size() && at(i + 1) == 0x85) return 2;
  // U+2028 line separator, U+2029 paragraph separator.
  if (byte == 0xE2 && i + 2 < text.size() && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) return 3;
  return 0;
}

}  // namespace tolvane::AppleScript
