#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace SimulatedDesktop {

// Returns `text` with each escaped lone UTF-16 surrogate ("\ud800" without
// its other half, as V8's `JSON.stringify` writes one) replaced by "\ufffd",
// so that a text holding one reads as U+FFFD; a well-formed pair and every
// other escape stay as they are.
std::string withoutLoneSurrogateEscapes(std::string_view text);

// Reads a frame from the page host (lone surrogates read as U+FFFD); throws
// `boost::system::system_error` when it is no JSON.
boost::json::value parsePageHostFrame(std::string_view text);

// What a frame that cannot be read tells of itself before the point where
// it breaks: its top-level "type", "page", "call" and "replyId".
struct PageHostFrameHeader {
  std::string type;
  std::optional<std::uint64_t> page;
  std::optional<std::uint64_t> call;
  std::optional<std::uint64_t> replyId;
};
PageHostFrameHeader readPageHostFrameHeader(std::string_view text);

}  // namespace SimulatedDesktop
