#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

// Whether TolvaneKit was compiled as a debug or a release build. Raw texts:
// "debug", "release".
enum class BuildConfiguration : std::uint8_t { debug, release };

std::string_view rawValue(BuildConfiguration configuration);

// Exact match of "debug" or "release".
template <>
std::optional<BuildConfiguration> fromRawValue<BuildConfiguration>(std::string_view rawValue);

template <>
std::span<const BuildConfiguration> allCases<BuildConfiguration>();

// Coded as its raw text; decoding any other text fails as corrupt data.
inline std::optional<BuildConfiguration> fromRawValue(Tag<BuildConfiguration>, std::string_view text) {
  return fromRawValue<BuildConfiguration>(text);
}
constexpr TypeNameDeclaration codingTypeName(Tag<BuildConfiguration>) { return {"TolvaneKit", "BuildConfiguration"}; }

// `release` when TolvaneKit was compiled with NDEBUG (every shipped program),
// `debug` otherwise. Fixed when TolvaneKit is compiled, not by the includer.
BuildConfiguration currentBuildConfiguration();
bool isDebugBuild();
bool isReleaseBuild();

}  // namespace tolvane
