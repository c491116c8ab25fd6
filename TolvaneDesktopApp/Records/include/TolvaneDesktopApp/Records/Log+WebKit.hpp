#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of WebKit's own system-log entries, copied into the
// application's log while WebKit logging is on. A globe, for the web.
struct WebKit final : NormalDomain<WebKit> {
  static constexpr std::string_view kId = "macos-webkit";
  static constexpr std::int64_t kBaseCode = 160000;
  static constexpr std::string_view kEmoji = "\U0001F310";
};

}  // namespace tolvane::Log::Domains
