#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the updater agent: its service, job, restart, sweep and
// update log here (category "updater").
struct Updater final : NormalDomain<Updater> {
  static constexpr std::string_view kId = "updater";
  static constexpr std::int64_t kBaseCode = 200000;
  static constexpr std::string_view kEmoji = "\U0001F199";
};

}  // namespace tolvane::Log::Domains
