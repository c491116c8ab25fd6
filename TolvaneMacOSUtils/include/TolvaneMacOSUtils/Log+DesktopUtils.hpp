#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the operating-system utilities module TolvaneMacOSUtils:
// every component of the module (keyboard, shortcuts, processes, file
// watching and the rest) logs here, and its errors bridge with its code.
struct DesktopUtils final : NormalDomain<DesktopUtils> {
  static constexpr std::string_view kId = "macos-utils";
  static constexpr std::int64_t kBaseCode = 100000;
  static constexpr std::string_view kEmoji = "\U0001F9F0";
};

}  // namespace tolvane::Log::Domains
