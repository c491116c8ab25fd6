#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneLog/Domain.hpp"

namespace tolvane::SharedUI {

// The log domain of the shared UI kit. Inside this module it bears the
// name "KitUI"; it lives in the module's namespace, since
// `Log::Domains::KitUI` is the logging module's runtime-issue domain. The
// kit's own code does not log through it.
struct KitUI final : Log::NormalDomain<KitUI> {
  static constexpr std::string_view kId = "kit-ui";
  static constexpr std::int64_t kBaseCode = 40000;
  // The framed picture and the emoji variation selector.
  static constexpr std::string_view kEmoji = "\U0001F5BC\uFE0F";
};

}  // namespace tolvane::SharedUI
