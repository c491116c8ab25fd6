#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "TolvaneKit/Text/Character.hpp"

namespace tolvane::detail {

// Makes a character from text known to be one character (a grapheme that a
// walk produced), without checking it again.
struct CharacterAccess {
  static Character unchecked(std::string_view text) { return Character(Character::Unchecked{}, std::string(text)); }
};

// Calls `visit` with each character (extended grapheme cluster) of the UTF-8
// `text`, in order, as a view into `text`, until `visit` returns false.
// Ill-formed bytes are each taken as U+FFFD, as ICU reads them.
void forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit);

// Returns the first or last character of `text` (empty for an empty text).
std::string_view firstGrapheme(std::string_view text);
std::string_view lastGrapheme(std::string_view text);

// Returns the first Unicode scalar of `text` (U+FFFD for ill-formed bytes),
// or 0 for an empty text.
char32_t firstScalar(std::string_view text);

// Returns the NFC form of `text`.
std::string normalizedNFC(std::string_view text);

}  // namespace tolvane::detail
