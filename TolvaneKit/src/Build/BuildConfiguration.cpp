/*
 * Converts build configurations to and from their raw texts and tells which one is current. Text
 * lookup compares against `rawValue`, so the switch alone holds the spellings, while the current
 * configuration is a compile-time constant.
 */
#include "TolvaneKit/Build/BuildConfiguration.hpp"

#include <array>

#include "Foundation/FatalError.hpp"

namespace tolvane {

namespace {

// A case left out here is missing from `allCases` and can't be found by text, even if the switch
// names it.
constexpr std::array<BuildConfiguration, 2> kAllConfigurations = {BuildConfiguration::debug,
                                                                  BuildConfiguration::release};

#ifdef NDEBUG
// NDEBUG counts as set for this source file, whatever flags its callers use.
constexpr BuildConfiguration kCompiledConfiguration = BuildConfiguration::release;
#else
constexpr BuildConfiguration kCompiledConfiguration = BuildConfiguration::debug;
#endif

}  // namespace

std::string_view rawValue(BuildConfiguration configuration) {
  switch (configuration) {
    case BuildConfiguration::debug:
      return "debug";
    case BuildConfiguration::release:
      return "release";
  }
  Foundation::fatalError("Unknown build configuration");
}

template <>
std::optional<BuildConfiguration> fromRawValue<BuildConfiguration>(std::string_view text) {
  for (BuildConfiguration configuration : kAllConfigurations) {
    // Case matters: "debug" matches, "Debug" gives nothing.
    if (rawValue(configuration) == text) return configuration;
  }
  return std::nullopt;
}

template <>
std::span<const BuildConfiguration> allCases<BuildConfiguration>() {
  return kAllConfigurations;
}

BuildConfiguration currentBuildConfiguration() { return kCompiledConfiguration; }
bool isDebugBuild() { return kCompiledConfiguration == BuildConfiguration::debug; }
bool isReleaseBuild() { return kCompiledConfiguration == BuildConfiguration::release; }

}  // namespace tolvane
