#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the Hyper key module: the controller, the HID layer, the
// key remapper and the key implementations all log here.
struct HyperKey final : NormalDomain<HyperKey> {
  static constexpr std::string_view kId = "hyperkey";
  static constexpr std::int64_t kBaseCode = 170000;
  static constexpr std::string_view kEmoji = "\U0001F4A0";
};

}  // namespace tolvane::Log::Domains
