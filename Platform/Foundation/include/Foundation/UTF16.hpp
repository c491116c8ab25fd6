// Text between UTF-8 and UTF-16, the one converter pair of the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Foundation {

// Returns `text` as UTF-16 code units. Ill-formed input follows the Unicode
// standard's practice for U+FFFD substitution of maximal subparts: each
// maximal subpart of an ill-formed sequence (a start that could still begin
// a well-formed sequence, cut short) becomes one U+FFFD, and every other
// byte that starts no well-formed sequence (a stray continuation byte, C0,
// C1, F5 to FF, an encoded surrogate, a value above U+10FFFF, an overlong
// form) becomes a U+FFFD of its own.
std::u16string utf16FromUTF8(std::string_view text);

// Returns `units` as UTF-8. A lone surrogate (a high one without its low
// one, or a low one alone) becomes U+FFFD.
std::string utf8FromUTF16(std::u16string_view units);

namespace detail {
// The same conversions, done in pieces of at most `pieceLimit` input units
// (ICU counts in 32-bit lengths); a piece never ends inside a sequence or a
// surrogate pair, so the result is that of one conversion. Exposed for
// tests, which use small pieces. `pieceLimit` is at least 4 (UTF-8) or 2
// (UTF-16).
std::u16string utf16FromUTF8(std::string_view text, std::size_t pieceLimit);
std::string utf8FromUTF16(std::u16string_view units, std::size_t pieceLimit);
}  // namespace detail

}  // namespace Foundation
