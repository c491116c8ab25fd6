#include <unicode/uloc.h>
#include <unicode/utypes.h>

#include <array>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/SystemHandlers/SystemInfoHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"

namespace tolvane::SystemHandlers {

namespace {

// The script of a language code, its likely one when the code names none
// (CLDR's likely subtags); empty when ICU knows none.
std::string likelyScript(const std::string& language) {
  UErrorCode status = U_ZERO_ERROR;
  std::array<char, ULOC_FULLNAME_CAPACITY> maximized{};
  uloc_addLikelySubtags(language.c_str(), maximized.data(), static_cast<std::int32_t>(maximized.size()), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return {};
  status = U_ZERO_ERROR;
  std::array<char, ULOC_SCRIPT_CAPACITY> script{};
  auto length = uloc_getScript(maximized.data(), script.data(), static_cast<std::int32_t>(script.size()), &status);
  if (U_FAILURE(status) || length <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return {};
  return {script.data(), static_cast<std::size_t>(length)};
}

}  // namespace

bool isExclusivelyLatin(const std::vector<std::string>& languages) {
  if (languages.empty()) return false;
  for (const auto& language : languages) {
    // A NUL inside would cut the code short for ICU.
    if (language.find('\0') != std::string::npos) return false;
    if (likelyScript(language) != "Latn") return false;
  }
  return true;
}

Async<SystemGetAvailableInputSourcesRequestOutput> SystemGetAvailableInputSourcesHandler::handle(
    Input input, IPCComponent /*source*/) {
  const bool asciiOnly = input.asciiOnly.value_or(true);
  auto task = MainActor::startTask([asciiOnly]() -> Async<SystemGetAvailableInputSourcesRequestOutput> {
    auto sources = TISInputSource::availableInputSources(false, [asciiOnly](TISInputSource::Filter& filter) {
      filter.category = TISInputSource::Category::keyboard;
      filter.isSelectCapable = true;
      if (asciiOnly) filter.isASCIICapable = true;
    });
    SystemGetAvailableInputSourcesRequestOutput output;
    for (const auto& source : sources) {
      output.inputSources.push_back(
          {source.identifier(), source.localizedName(), isExclusivelyLatin(source.languages())});
    }
    co_return output;
  });
  auto value = task.value();
  co_return co_await std::move(value);
}

}  // namespace tolvane::SystemHandlers
