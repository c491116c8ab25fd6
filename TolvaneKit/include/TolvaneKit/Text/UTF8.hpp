#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::utf8 {

// The UTF-8 sequence at the start of some bytes: its length when it is well
// formed; otherwise the length of the ill-formed piece that one U+FFFD
// stands for (the longest start of a valid sequence, at least one byte), as
// the Unicode standard recommends.
struct Sequence {
  std::size_t length;
  bool valid;
};

// Measures the sequence at the start of `bytes` (not empty).
Sequence measure(std::string_view bytes);

// U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Returns `bytes` with each ill-formed piece replaced by U+FFFD.
std::string replacingInvalid(std::string_view bytes);

}  // namespace tolvane::utf8
