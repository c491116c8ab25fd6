#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the log messages that the pages send to the native side
// (the web view host relays them). A window, for the pages' windows.
struct Frontend final : NormalDomain<Frontend> {
  static constexpr std::string_view kId = "frontend";
  static constexpr std::int64_t kBaseCode = 130000;
  static constexpr std::string_view kEmoji = "\U0001FA9F";
};

}  // namespace tolvane::Log::Domains
