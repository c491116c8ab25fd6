#include "Foundation/UTF16.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>

#include "Foundation/FatalError.hpp"

namespace Foundation {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// A piece's input and output lengths both fit ICU's 32-bit lengths: a UTF-8
// byte gives at most one UTF-16 unit, a UTF-16 unit at most three bytes.
constexpr std::size_t kUTF8PieceLimit = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kUTF16PieceLimit = std::numeric_limits<std::int32_t>::max() / 3;

bool isUTF8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where a piece of at most `limit` bytes of `text` ends: before a byte that
// is no continuation byte, so that no sequence is cut. Four continuation
// bytes in a row cannot all belong to one sequence; the piece then ends at
// the limit itself.
std::size_t utf8PieceEnd(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  for (int back = 0; back < 3 && isUTF8Continuation(text[end]); ++back) --end;
  return isUTF8Continuation(text[end]) ? limit : end;
}

// Where a piece of at most `limit` units of `units` ends: never between
// the two halves of a pair.
std::size_t utf16PieceEnd(std::u16string_view units, std::size_t limit) {
  if (units.size() <= limit) return units.size();
  char16_t last = units[limit - 1];
  return (last >= 0xD800 && last <= 0xDBFF) ? limit - 1 : limit;
}

// Converts `input` in pieces of at most `limit` units that `pieceEnd` cuts;
// `convert` writes one piece (at most `growth` output units for each input
// unit) and returns how many units it wrote.
template <class Out, class In, class PieceEnd, class Convert>
Out utf16ConvertInPieces(In input, std::size_t limit, std::size_t growth, PieceEnd pieceEnd, Convert convert) {
  Out out;
  while (!input.empty()) {
    auto end = pieceEnd(input, limit);
    auto offset = out.size();
    out.resize(offset + growth * end);
    auto written = convert(out.data() + offset, input.substr(0, end));
    out.resize(offset + written);
    input.remove_prefix(end);
  }
  return out;
}

}  // namespace

std::u16string utf16FromUTF8(std::string_view text) { return detail::utf16FromUTF8(text, kUTF8PieceLimit); }

std::string utf8FromUTF16(std::u16string_view units) { return detail::utf8FromUTF16(units, kUTF16PieceLimit); }

namespace detail {

std::u16string utf16FromUTF8(std::string_view text, std::size_t pieceLimit) {
  precondition(pieceLimit >= 4 && pieceLimit <= kUTF8PieceLimit, "A UTF-8 piece holds 4 to 2^31 - 1 bytes");
  return utf16ConvertInPieces<std::u16string>(
      text, pieceLimit, 1, utf8PieceEnd, [](char16_t* out, std::string_view piece) {
        auto length = static_cast<std::int32_t>(piece.size());
        std::int32_t written = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(out, length, &written, piece.data(), length, static_cast<UChar32>(kReplacementCharacter),
                             nullptr, &status);
        if (U_FAILURE(status)) fatalError(std::string("UTF-8 to UTF-16 failed: ") + u_errorName(status));
        return static_cast<std::size_t>(written);
      });
}

std::string utf8FromUTF16(std::u16string_view units, std::size_t pieceLimit) {
  precondition(pieceLimit >= 2 && pieceLimit <= kUTF16PieceLimit, "A UTF-16 piece holds 2 to (2^31 - 1) / 3 units");
  return utf16ConvertInPieces<std::string>(
      units, pieceLimit, 3, utf16PieceEnd, [](char* out, std::u16string_view piece) {
        auto length = static_cast<std::int32_t>(piece.size());
        std::int32_t written = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out, 3 * length, &written, piece.data(), length, static_cast<UChar32>(kReplacementCharacter),
                           nullptr, &status);
        if (U_FAILURE(status)) fatalError(std::string("UTF-16 to UTF-8 failed: ") + u_errorName(status));
        return static_cast<std::size_t>(written);
      });
}

}  // namespace detail

}  // namespace Foundation
