#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

// The flavor of a build, which switches behaviour between development,
// internal, staging and production builds. Raw texts: "Development",
// "Internal", "Staging", "Production".
enum class BuildFlavor : std::uint8_t { development, internal, staging, production };

std::string_view rawValue(BuildFlavor flavor);

// Exact, case-sensitive match against the four raw texts.
template <>
std::optional<BuildFlavor> fromRawValue<BuildFlavor>(std::string_view rawValue);

// development, internal, staging, production.
template <>
std::span<const BuildFlavor> allCases<BuildFlavor>();

// Coded as its raw text, like every enumeration with raw texts; decoding any
// other text fails as corrupt data.
inline std::optional<BuildFlavor> fromRawValue(Tag<BuildFlavor>, std::string_view text) {
  return fromRawValue<BuildFlavor>(text);
}
constexpr TypeNameDeclaration codingTypeName(Tag<BuildFlavor>) { return {"TolvaneKit", "BuildFlavor"}; }

constexpr bool isDevelopment(BuildFlavor flavor) { return flavor == BuildFlavor::development; }
constexpr bool isInternal(BuildFlavor flavor) { return flavor == BuildFlavor::internal; }
constexpr bool isProduction(BuildFlavor flavor) { return flavor == BuildFlavor::production; }
// Builds that never leave the team: development and internal.
constexpr bool isPrivate(BuildFlavor flavor) { return isDevelopment(flavor) || isInternal(flavor); }
// Builds that users get: staging and production.
constexpr bool isPublic(BuildFlavor flavor) { return !isPrivate(flavor); }

// The flavor of the running program, read once from its build text; a text
// that is none of the four raw texts stops the process at the first read.
BuildFlavor currentBuildFlavor();

// Returns whether the running program is a production build.
bool isProductionBuild();

}  // namespace tolvane
