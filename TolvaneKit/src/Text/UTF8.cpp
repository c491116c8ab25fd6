/*
 * Measures UTF-8 sequences one at a time and uses the result to replace ill-formed input. A broken
 * sequence is consumed up to the first byte that does not fit.
 */
#include "TolvaneKit/Text/UTF8.hpp"

#include <cstdint>

namespace tolvane::utf8 {

// `bytes` must not be empty, as the lead byte is read at once.
Sequence measure(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes.front());
  if (lead < 0x80) return {1, true};
  // Length and the valid range of the second byte, per the UTF-8 table.
  std::size_t length = 0;
  // The narrowed limits below exclude overlong forms (E0, F0), surrogates (ED) and values above
  // U+10FFFF (F4).
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    low = 0xA0;
  } else if (lead >= 0xE1 && lead <= 0xEC) {  // NOLINT(bugprone-branch-clone): one branch per row of the table.
    length = 3;
  } else if (lead == 0xED) {
    length = 3;
    high = 0x9F;
  } else if (lead >= 0xEE && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    high = 0x8F;
  }
  if (length == 0) return {1, false};
  std::size_t taken = 1;
  while (taken < length && taken < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[taken]);
    const std::uint8_t min = taken == 1 ? low : 0x80;
    const std::uint8_t max = taken == 1 ? high : 0xBF;
    if (byte < min || byte > max) break;
    ++taken;
  }
  // E2 82 41 gives length 2 and invalid, leaving 41 to be read as "A".
  return {taken, taken == length};
}

std::string replacingInvalid(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    auto sequence = measure(bytes);
    if (sequence.valid) {
      text.append(bytes.substr(0, sequence.length));
    } else {
      text.append(kReplacementCharacter);
    }
    // The length is at least 1 even for invalid input, so the loop always advances.
    bytes.remove_prefix(sequence.length);
  }
  return text;
}

}  // namespace tolvane::utf8
