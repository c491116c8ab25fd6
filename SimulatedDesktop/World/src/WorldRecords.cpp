/*
 * Turns world records into text: activation policies to and from their raw names, and events into
 * one-line descriptions.
 */
#include "SimulatedDesktop/WorldRecords.hpp"

#include <fmt/format.h>

namespace SimulatedDesktop {

std::string_view rawValue(ActivationPolicy policy) {
  switch (policy) {
    case ActivationPolicy::regular:
      return "regular";
    case ActivationPolicy::accessory:
      return "accessory";
    case ActivationPolicy::prohibited:
      return "prohibited";
  }
  return "regular";
}

std::optional<ActivationPolicy> activationPolicyFromRawValue(std::string_view text) {
  // Compares against rawValue, so the names are written in one place only; a new policy must be
  // added to this list to be parsed.
  for (auto policy : {ActivationPolicy::regular, ActivationPolicy::accessory, ActivationPolicy::prohibited}) {
    if (rawValue(policy) == text) return policy;
  }
  return std::nullopt;
}

// Time is in nanoseconds and printed as seconds: event 7 at 1500000000 for pid 42 starts "#7
// 1.500s pid 42", followed by the kind and then the fields as key=value.
std::string describe(const WorldEvent& event) {
  std::string line =
      fmt::format("#{} {:.3f}s pid {} {}", event.seq, static_cast<double>(event.time) / 1e9, event.pid, event.kind);
  for (const auto& [key, value] : event.fields) line += fmt::format(" {}={}", key, value);
  return line;
}

}  // namespace SimulatedDesktop
