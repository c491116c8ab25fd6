#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the backend's own log lines, as the core library passes
// them on. Its errors have codes of their own (140000), below the
// application's.
struct Node final : NormalDomain<Node> {
  static constexpr std::string_view kId = "macos-node";
  static constexpr std::int64_t kBaseCode = 140000;
  // A plug: the backend plugged into the application.
  static constexpr std::string_view kEmoji = "\U0001F50C";
};

}  // namespace tolvane::Log::Domains
