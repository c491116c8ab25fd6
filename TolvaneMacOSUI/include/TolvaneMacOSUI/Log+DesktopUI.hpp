#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the AppKit UI kit TolvaneMacOSUI: its screens, windows,
// spaces and views log here.
struct DesktopUI final : NormalDomain<DesktopUI> {
  static constexpr std::string_view kId = "macos-ui";
  static constexpr std::int64_t kBaseCode = 110000;
  static constexpr std::string_view kEmoji = "\U0001F5BC";
};

}  // namespace tolvane::Log::Domains
