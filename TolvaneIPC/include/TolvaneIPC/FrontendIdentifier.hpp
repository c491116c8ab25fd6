#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

// The page hosted by one of the application's windows. The raw value is the
// case name ("main", "themeStudio", …); it is coded as that JSON string in
// both directions. `hud` and `quickLook` have no page file of their own.
enum class FrontendIdentifier { main, ai, settings, themeStudio, playground, welcome, hud, notes, feedback, quickLook };

std::string_view rawValue(FrontendIdentifier identifier);

// Exact, case-sensitive match against the ten raw values.
template <>
std::optional<FrontendIdentifier> fromRawValue<FrontendIdentifier>(std::string_view rawValue);

// Every case, in declaration order: main first, quickLook last.
template <>
std::span<const FrontendIdentifier> allCases<FrontendIdentifier>();

inline std::optional<FrontendIdentifier> fromRawValue(Tag<FrontendIdentifier>, std::string_view text) {
  return fromRawValue<FrontendIdentifier>(text);
}
constexpr TypeNameDeclaration codingTypeName(Tag<FrontendIdentifier>) { return {"TolvaneIPC", "FrontendIdentifier"}; }

}  // namespace tolvane

// Hashed as its raw value's text.
template <>
struct std::hash<tolvane::FrontendIdentifier> {
  std::size_t operator()(tolvane::FrontendIdentifier identifier) const noexcept {
    return std::hash<std::string_view>{}(rawValue(identifier));
  }
};
