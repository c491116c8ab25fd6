#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the backend's own log lines, as the core library passes
// them on. It shares its base code with the application's domain; the ids
// tell them apart.
struct Node final : NormalDomain<Node> {
  static constexpr std::string_view kId = "macos-node";
  static constexpr std::int64_t kBaseCode = 150000;
  // A hexagon, after the runtime's logo.
  static constexpr std::string_view kEmoji = "\u2B22";
};

}  // namespace tolvane::Log::Domains
