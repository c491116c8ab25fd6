#include "TolvaneKit/Build/BuildNumber.hpp"

#include <fmt/format.h>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Build/BuildIdentity.hpp"
#include "Values/DecimalInteger.hpp"

namespace tolvane {

std::optional<BuildNumber> BuildNumber::from(std::int64_t value) {
  if (value < 0) return std::nullopt;
  return BuildNumber(value);
}

std::optional<BuildNumber> BuildNumber::from(std::string_view text) {
  auto value = detail::parseDecimalInteger(text);
  if (!value) return std::nullopt;
  return from(*value);
}

const std::optional<BuildNumber>& BuildNumber::current() {
  // Computed once, at the first read, from this program's own build text.
  // Shipped programs have no build number: their text is a null pointer.
  static const std::optional<BuildNumber> number = []() -> std::optional<BuildNumber> {
    const char* text = _build_number();
    if (text == nullptr) return std::nullopt;
    auto parsed = from(std::string_view(text));
    if (!parsed) Foundation::fatalError(fmt::format("Invalid build number '{}'", text));
    return parsed;
  }();
  return number;
}

}  // namespace tolvane
