/*
 * Maps page identifiers to their texts and back through one table, which also supplies the list of
 * all cases. Going to text is an index by the enumerator's numeric value; coming back is a linear
 * search for an exact, case-sensitive match.
 */
#include "TolvaneIPC/FrontendIdentifier.hpp"

#include <array>
#include <utility>

namespace tolvane {

namespace {

// Row order must follow the enumerators' numeric values from 0, because rawValue indexes by them
// without a bounds check. A row out of place would give a page another page's text.
constexpr std::array<std::pair<FrontendIdentifier, std::string_view>, 10> kRawValues{{
    {FrontendIdentifier::main, "main"},
    {FrontendIdentifier::ai, "ai"},
    {FrontendIdentifier::settings, "settings"},
    {FrontendIdentifier::themeStudio, "themeStudio"},
    {FrontendIdentifier::playground, "playground"},
    {FrontendIdentifier::welcome, "welcome"},
    {FrontendIdentifier::hud, "hud"},
    {FrontendIdentifier::notes, "notes"},
    {FrontendIdentifier::feedback, "feedback"},
    {FrontendIdentifier::quickLook, "quickLook"},
}};

constexpr std::array<FrontendIdentifier, 10> kAllCases = [] {
  std::array<FrontendIdentifier, 10> cases{};
  for (std::size_t i = 0; i < kRawValues.size(); ++i) cases[i] = kRawValues[i].first;
  return cases;
}();

}  // namespace

std::string_view rawValue(FrontendIdentifier identifier) {
  return kRawValues[static_cast<std::size_t>(identifier)].second;
}

template <>
std::optional<FrontendIdentifier> fromRawValue<FrontendIdentifier>(std::string_view rawValue) {
  for (const auto& [identifier, text] : kRawValues) {
    if (text == rawValue) return identifier;
  }
  return std::nullopt;
}

template <>
std::span<const FrontendIdentifier> allCases<FrontendIdentifier>() {
  return kAllCases;
}

}  // namespace tolvane
