#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the menu-bar items of extensions. It keeps the base code of
// "macos-webkit", 160000: the two share it, the ids tell them apart.
struct MenuBar final : NormalDomain<MenuBar> {
  static constexpr std::string_view kId = "menu-bar";
  static constexpr std::int64_t kBaseCode = 160000;
  static constexpr std::string_view kEmoji = "\U0001F36B";
};

}  // namespace tolvane::Log::Domains
