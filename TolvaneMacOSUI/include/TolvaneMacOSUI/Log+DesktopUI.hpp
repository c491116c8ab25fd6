#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The UI kit's domain: every record of the kit's views, windows, menus,
// images and hooks.
struct DesktopUI final : NormalDomain<DesktopUI> {
  static constexpr std::string_view kId = "macos-ui";
  static constexpr std::int64_t kBaseCode = 110000;
  static constexpr std::string_view kEmoji = "\U0001F9F0";
};

}  // namespace tolvane::Log::Domains
