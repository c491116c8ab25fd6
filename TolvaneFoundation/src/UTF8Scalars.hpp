#pragma once

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane::utf8 {

// Calls `visit(scalar, start, end)` for each scalar of `text`, with byte
// offsets into `text`; an ill-formed sequence counts as the scalar -1.
// ICU reads at most 2^31 - 1 bytes at a time, so longer texts are read in
// windows whose ends never cut a scalar.
template <class Visit>
void forEachScalar(std::string_view text, Visit visit) {
  constexpr std::size_t kWindow = std::size_t{1} << 30;
  std::size_t base = 0;
  while (base < text.size()) {
    std::size_t remaining = text.size() - base;
    bool lastWindow = remaining <= kWindow;
    auto length = static_cast<std::int32_t>(lastWindow ? remaining : kWindow);
    // A scalar is at most four bytes: stop early enough that none is cut.
    std::int32_t stop = lastWindow ? length : length - 4;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + base);
    std::int32_t offset = 0;
    while (offset < stop) {
      std::int32_t start = offset;
      UChar32 scalar;
      U8_NEXT(bytes, offset, length, scalar);
      visit(scalar, base + static_cast<std::size_t>(start), base + static_cast<std::size_t>(offset));
    }
    base += static_cast<std::size_t>(offset);
  }
}

// Returns whether `text` is well-formed UTF-8 (no overlong forms,
// surrogates or scalars above U+10FFFF).
inline bool isValid(std::string_view text) {
  bool valid = true;
  forEachScalar(text, [&valid](UChar32 scalar, std::size_t, std::size_t) { valid = valid && scalar >= 0; });
  return valid;
}

}  // namespace tolvane::utf8
