#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the accessibility helper program: its service, router and
// workers log here.
struct Accessibility final : NormalDomain<Accessibility> {
  static constexpr std::string_view kId = "accessibility";
  static constexpr std::int64_t kBaseCode = 300000;
  static constexpr std::string_view kEmoji = "\u267F\uFE0F";
};

}  // namespace tolvane::Log::Domains
