/*
 * Converts build flavors to and from their raw texts and finds the flavor of the running program.
 * The build's text passes through the same lookup as other text, and the parsed flavor is then
 * kept for later calls, including the production check.
 */
#include "TolvaneKit/Build/BuildFlavor.hpp"

#include <array>

#include <fmt/format.h>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Build/BuildIdentity.hpp"

namespace tolvane {

namespace {

// Lookup searches this array, so a flavor missing here would make `currentBuildFlavor` stop the
// process even if the switch names it.
constexpr std::array<BuildFlavor, 4> kAllFlavors = {BuildFlavor::development, BuildFlavor::internal,
                                                    BuildFlavor::staging, BuildFlavor::production};

}  // namespace

std::string_view rawValue(BuildFlavor flavor) {
  switch (flavor) {
    case BuildFlavor::development:
      return "Development";
    case BuildFlavor::internal:
      return "Internal";
    case BuildFlavor::staging:
      return "Staging";
    case BuildFlavor::production:
      return "Production";
  }
  Foundation::fatalError("Unknown build flavor");
}

template <>
std::optional<BuildFlavor> fromRawValue<BuildFlavor>(std::string_view text) {
  for (BuildFlavor flavor : kAllFlavors) {
    if (rawValue(flavor) == text) return flavor;
  }
  return std::nullopt;
}

template <>
std::span<const BuildFlavor> allCases<BuildFlavor>() {
  return kAllFlavors;
}

BuildFlavor currentBuildFlavor() {
  // Computed once, at the first read, from this program's own build text.
  static const BuildFlavor flavor = [] {
    const char* text = _build_flavor();
    // Null is tested first because a `string_view` can't be built from a null pointer.
    auto parsed = text ? fromRawValue<BuildFlavor>(text) : std::nullopt;
    // "production" in lower case ends here, since the spelling is "Production".
    if (!parsed) Foundation::fatalError(fmt::format("Invalid build flavor '{}'", text ? text : "(null)"));
    return *parsed;
  }();
  return flavor;
}

bool isProductionBuild() { return isProduction(currentBuildFlavor()); }

}  // namespace tolvane
