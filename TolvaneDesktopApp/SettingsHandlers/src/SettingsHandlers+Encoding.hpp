#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TolvaneIPC/AnyCodableValue.hpp"

namespace tolvane::SettingsHandlers {

// `value` re-encoded with the shared JSON encoder as UTF-8 text, for a page
// global. When the encoder throws, `failureMessage` is logged at error
// level in the application's domain with the error, from
// "handle(input:from:)", and there is no text; bytes that are not UTF-8
// give no text and no log.
std::optional<std::string> pageGlobalJSON(const AnyCodableValue& value, std::string_view failureMessage);

}  // namespace tolvane::SettingsHandlers
