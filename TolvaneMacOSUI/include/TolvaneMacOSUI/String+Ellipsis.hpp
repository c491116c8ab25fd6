#pragma once

#include <string>
#include <string_view>

namespace tolvane::MacOSUI {

// The horizontal ellipsis (U+2026) in UTF-8.
inline constexpr std::string_view kHorizontalEllipsis = "\u2026";

// Returns the text with a single trailing horizontal ellipsis, as a menu
// title that opens a window shows it: a trailing "..." is replaced by it,
// otherwise it is appended. An empty text, or one that already ends in it,
// comes back unchanged.
inline std::string withEllipsis(std::string_view text) {
  if (text.empty() || text.ends_with(kHorizontalEllipsis)) return std::string(text);
  if (text.ends_with("...")) text.remove_suffix(3);
  std::string result(text);
  result += kHorizontalEllipsis;
  return result;
}

}  // namespace tolvane::MacOSUI
