#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log::Domains {

// The domain of the IPC schema module TolvaneIPC, also where the request
// routers log methods that no handler serves. It shares its base code with
// the application's own domain; the ids tell them apart.
struct IPC final : NormalDomain<IPC> {
  static constexpr std::string_view kId = "macos-ipc";
  static constexpr std::int64_t kBaseCode = 150000;
  // A satellite.
  static constexpr std::string_view kEmoji = "\U0001F6F0\uFE0F";
};

}  // namespace tolvane::Log::Domains
