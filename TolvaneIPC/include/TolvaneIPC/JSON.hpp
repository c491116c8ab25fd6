#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"

namespace tolvane {

// The one JSON encoder and the one JSON decoder of all IPC traffic, each made
// once on first use with the default settings and never changed afterwards:
// keys as the records name them, compact output, "/" written as "\/", dates
// as seconds since 1 January 2001, data as Base64, non-finite numbers an
// encoding error, any value at the top level; the decoder reads the same
// forms and accepts fragments. Both may be used from any thread at once.
// A part of the system that needs other settings makes its own coder.
namespace JSON {

const JSONEncoder& encoder();
const JSONDecoder& decoder();

}  // namespace JSON

namespace json_text_detail {
// Returns the bytes as UTF-8 text, each ill-formed sequence replaced by
// U+FFFD. A text over 2 GiB fails as an encoding error.
std::string validUTF8(std::string bytes);
}  // namespace json_text_detail

// Returns `value` encoded with `JSON::encoder()` as text. On an encoding
// failure it calls `mapError` once with the encoder's error and throws what
// that returns, so that each caller reports the failure in its own terms.
// Nothing is logged here.
template <class T, class MapError>
requires std::invocable<MapError&, const Foundation::Error&> std::string encodeJSONString(const T& value,
                                                                                          MapError&& mapError) {
  try {
    return json_text_detail::validUTF8(JSON::encoder().encode(value));
  } catch (...) {
    Foundation::AnyError error = Foundation::currentError();
    throw mapError(*error);
  }
}

}  // namespace tolvane
