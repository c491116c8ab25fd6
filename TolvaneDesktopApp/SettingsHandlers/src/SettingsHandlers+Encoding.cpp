#include "SettingsHandlers+Encoding.hpp"

#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::SettingsHandlers {

std::optional<std::string> pageGlobalJSON(const AnyCodableValue& value, std::string_view failureMessage) {
  std::string bytes;
  try {
    bytes = JSON::encoder().encode(value);
  } catch (...) {
    auto location = Log::SourceCodeLocation::current();
    location.function = "handle(input:from:)";
    Log::logger::error(Log::Domains::App{}, Log::Message(std::string(failureMessage)), Foundation::currentError(),
                       std::nullopt, location);
    return std::nullopt;
  }
  // The repaired copy equals the bytes exactly when they are well-formed.
  if (json_text_detail::validUTF8(bytes) != bytes) return std::nullopt;
  return bytes;
}

}  // namespace tolvane::SettingsHandlers
