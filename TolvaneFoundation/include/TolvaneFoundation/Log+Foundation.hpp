#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the foundation-extensions module TolvaneFoundation: every
// record it logs is filed here.
struct Foundation final : NormalDomain<Foundation> {
  static constexpr std::string_view kId = "kit-foundation";
  static constexpr std::int64_t kBaseCode = 30000;
  static constexpr std::string_view kEmoji = "\U0001F9F1";
};

}  // namespace tolvane::Log::Domains
