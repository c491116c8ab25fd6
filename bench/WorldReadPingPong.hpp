#pragma once

// The floor of one synchronous accessibility read over a remote world link:
// that read's request and reply frames, as the link and the world's server
// write them, over a socket pair answered by an echo thread.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "SimulatedDesktop/WorldAccessibilityRequests.hpp"
#include "SimulatedDesktop/WorldFrames.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SocketPairPingPong.hpp"

namespace tolvane::bench {

// `read`'s frames, its reply as `link`'s world answers it now.
inline void worldReadPingPong(benchmark::State& state, SimulatedDesktop::LocalWorldLink& link,
                              const SimulatedDesktop::CopyAttributeValue& read) {
  const auto& encoder = SimulatedDesktop::detail::worldRequestEncoder();
  std::string request = worldFrameOf(encoder.encode(
      SimulatedDesktop::WorldRequest{1, "query", std::string(SimulatedDesktop::CopyAttributeValue::kName),
                                     SimulatedDesktop::encodeWorldArguments(read)}));
  std::string reply = worldFrameOf(SimulatedDesktop::encodeWorldReplyFrame(SimulatedDesktop::WorldReply{
      1, "reply", SimulatedDesktop::encodeWorldReply(link.query(read)), std::nullopt, std::nullopt}));
  socketPairPingPong(state, request, reply);
}

}  // namespace tolvane::bench
