#include "TolvaneIPC/JSON.hpp"

#include <any>
#include <cstdint>
#include <limits>

#include <unicode/utf8.h>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneLog/Interpolation.hpp"

namespace tolvane {

namespace JSON {

// Made once, under the language's once-only guard, and never destroyed:
// pool threads may still encode or decode a request while the process exits.
const JSONEncoder& encoder() {
  static const Foundation::NoDestructor<JSONEncoder> shared;
  return *shared;
}

const JSONDecoder& decoder() {
  static const Foundation::NoDestructor<JSONDecoder> shared;
  return *shared;
}

}  // namespace JSON

namespace json_text_detail {

namespace {

// ICU reads texts with 32-bit lengths.
constexpr std::size_t kMaximumTextSize = std::numeric_limits<std::int32_t>::max();

// Whether every sequence is well-formed UTF-8: the common case, checked
// without copying.
bool isValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 scalar;
    U8_NEXT(bytes, i, length, scalar);
    if (scalar < 0) return false;
  }
  return true;
}

}  // namespace

std::string validUTF8(std::string bytes) {
  if (bytes.size() > kMaximumTextSize) {
    throw EncodingError::invalidValue(std::any(), "JSON text",
                                      {{}, "The encoded JSON text is larger than 2 GiB.", nullptr});
  }
  if (isValidUTF8(bytes)) return bytes;
  return Log::repairedUTF8(bytes);
}

}  // namespace json_text_detail

}  // namespace tolvane
