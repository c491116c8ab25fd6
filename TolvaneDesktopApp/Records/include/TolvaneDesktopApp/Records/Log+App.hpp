#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the main application's own code: every message of the
// application that no other domain of it takes (the launch, the delegate,
// windows, handlers, observers, the records).
struct App final : NormalDomain<App> {
  static constexpr std::string_view kId = "macos-app";
  static constexpr std::int64_t kBaseCode = 150000;
  static constexpr std::string_view kEmoji = "\U0001F4BB";
};

}  // namespace tolvane::Log::Domains
