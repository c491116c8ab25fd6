#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the pasteboard helper program: its service, router, capture
// worker, change sequence and extraction log here (category "pasteboard").
struct Pasteboard final : NormalDomain<Pasteboard> {
  static constexpr std::string_view kId = "pasteboard";
  static constexpr std::int64_t kBaseCode = 310000;
  static constexpr std::string_view kEmoji = "\U0001F4CB";
};

}  // namespace tolvane::Log::Domains
