/*
 * Turns world replies into frame payloads and back, splicing a query's value as raw text into a
 * fixed JSON envelope, so it is neither escaped nor parsed here. Other replies go through the
 * general request encoder and decoder.
 */
#include "SimulatedDesktop/WorldFrames.hpp"

#include <charconv>
#include <stdexcept>
#include <system_error>

#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {
namespace {

// The decoder compares these bytes exactly, so key order and spacing are part of the wire format.
constexpr std::string_view kReplyFrameStart = R"({"id":)";
constexpr std::string_view kReplyFrameKind = R"(,"kind":"reply","reply":)";

}  // namespace

std::string encodeWorldReplyFrame(const WorldReply& reply) {
  if (reply.kind == "reply" && reply.reply) {
    const auto id = std::to_string(reply.id);
    std::string frame;
    frame.reserve(kReplyFrameStart.size() + id.size() + kReplyFrameKind.size() + reply.reply->size() + 1);
    frame.append(kReplyFrameStart).append(id).append(kReplyFrameKind).append(*reply.reply).push_back('}');
    return frame;
  }
  if (!reply.reply) return detail::worldRequestEncoder().encode(reply);
  // Only a query's answer carries a reply.
  auto other = reply;
  other.reply.reset();
  return detail::worldRequestEncoder().encode(other);
}

WorldReply decodeWorldReplyFrame(std::string_view payload) {
  if (payload.starts_with(kReplyFrameStart)) {
    const auto* digits = payload.data() + kReplyFrameStart.size();
    const auto* end = payload.data() + payload.size();
    WorldReply reply;
    auto [next, error] = std::from_chars(digits, end, reply.id);
    // No sign, no leading zero, nothing out of range: the id the server wrote.
    const bool canonical = error == std::errc{} && next != digits && (*digits != '0' || next == digits + 1);
    // Even after a failed parse `next` lies within the payload, so substr cannot throw.
    const auto rest = payload.substr(static_cast<std::size_t>(next - payload.data()));
    // At least one byte must precede the final brace: {"id":7,"kind":"reply","reply":42} yields
    // 42, not checked to be valid JSON.
    if (canonical && rest.starts_with(kReplyFrameKind) && rest.size() > kReplyFrameKind.size() + 1 &&
        rest.back() == '}') {
      reply.kind = "reply";
      reply.reply = std::string(rest.substr(kReplyFrameKind.size(), rest.size() - kReplyFrameKind.size() - 1));
      return reply;
    }
  }
  auto reply = detail::worldRequestDecoder().decode<WorldReply>(payload);
  // A value gets here only if the envelope differed, say by a space after a colon.
  if (reply.reply) throw std::runtime_error("a reply's value is nested in its frame as the world writes it");
  return reply;
}

}  // namespace SimulatedDesktop
