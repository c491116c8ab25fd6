#pragma once

#include <string>
#include <string_view>

namespace tolvane::SharedUI {

// The horizontal ellipsis (U+2026) in UTF-8.
inline constexpr std::string_view kHorizontalEllipsis = "\u2026";

// Returns the text with one trailing horizontal ellipsis, as a menu title
// that opens a window shows it: an empty text, or one whose last character
// already is the ellipsis, comes back unchanged; three trailing full stops
// are replaced by it; otherwise it is appended. The tests are on
// characters (grapheme clusters), not bytes, so a full stop that carries
// a combining mark is not a full stop. Any thread.
std::string withEllipsis(std::string_view text);

}  // namespace tolvane::SharedUI
