#pragma once

#include <boost/describe/class.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

// What a process sends a world in another process, one record per frame.
// `kind` is "query" (answered by a reply of the same id), "post" (no
// reply), "subscribe" (events follow under this id: the journal's, or with
// a `name` those sent to that callback address alone) or "unsubscribe" (of
// the subscription `id`). `arguments` is the request record in the coder's
// JSON, carried as text so that its numbers are read exactly.
struct WorldRequest {
  std::uint64_t id = 0;
  std::string kind;
  std::string name;
  std::string arguments;
};
BOOST_DESCRIBE_STRUCT(WorldRequest, (), (id, kind, name, arguments))

// What the world sends back: "reply" (the coded reply of the query `id`),
// "error" (the query `id` failed: `error` says why) or "event" (one journal
// event for the subscription `id`). On the wire a reply's `reply` is the
// coded reply itself, a JSON value nested in the frame, so that it is
// written and read once; here it is that value's JSON text.
struct WorldReply {
  std::uint64_t id = 0;
  std::string kind;
  std::optional<std::string> reply;
  std::optional<std::string> error;
  std::optional<WorldEvent> event;
};
BOOST_DESCRIBE_STRUCT(WorldReply, (), (id, kind, reply, error, event))

// A frame of `reply`: "reply" frames nest their `reply` as a JSON value.
std::string encodeWorldReplyFrame(const WorldReply& reply);

// The record of a frame from the world. A "reply" frame is read as the
// server writes it, `{"id":<id>,"kind":"reply","reply":<value>}`, without
// reading the value, which its asker's decoder reads (and checks) once; any
// other frame is decoded whole, and a `reply` in it is refused. Throws
// (`std::exception`) on a frame that does not decode.
WorldReply decodeWorldReplyFrame(std::string_view payload);

// A frame is a 4-byte big-endian length and that many bytes of UTF-8 JSON,
// at most this many.
inline constexpr std::size_t kMaximumWorldFrameSize = std::size_t{16} << 20U;

}  // namespace SimulatedDesktop
