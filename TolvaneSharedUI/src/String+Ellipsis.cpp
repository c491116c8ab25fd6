/*
 * Ends a text with one ellipsis character, comparing whole characters rather than bytes; empty or
 * already ended text comes back unchanged.
 */
#include "TolvaneSharedUI/String+Ellipsis.hpp"

#include <vector>

#include "TolvaneKit/Text/String.hpp"

namespace tolvane::SharedUI {

std::string withEllipsis(std::string_view text) {
  if (text.empty()) return std::string(text);
  auto characters = tolvane::characters(text);
  if (isEqual(characters.back(), kHorizontalEllipsis)) return std::string(text);
  std::string_view kept = text;
  std::size_t count = characters.size();
  if (count >= 3 && characters[count - 1] == "." && characters[count - 2] == "." && characters[count - 3] == ".") {
    // Cuts at the third character from the end: "Wait...." keeps "Wait." before the ellipsis.
    kept = text.substr(0, static_cast<std::size_t>(characters[count - 3].data() - text.data()));
  }
  std::string result(kept);
  result += kHorizontalEllipsis;
  return result;
}

}  // namespace tolvane::SharedUI
