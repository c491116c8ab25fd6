#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"

namespace tolvane {

// The logo of the menu bar status item in development and internal builds.
enum class TolvaneLogoVariant : std::uint8_t { default_, linesSquare, linesRounded };

// "default", "lines-square", "lines-rounded".
std::string_view rawValue(TolvaneLogoVariant variant);
// "lines-square" and "lines-rounded" give their cases; any other text, or
// none, gives `default_`.
TolvaneLogoVariant tolvaneLogoVariant(std::optional<std::string_view> text);

// The user defaults key of the chosen logo (a text; absent for the default).
inline constexpr std::string_view kInternalLogoVariantKey = "tolvane_InternalLogoVariant";

// The chosen logo: `default_` in staging and production builds without
// reading anything, else the defaults' value. Read afresh at each call.
TolvaneLogoVariant internalLogoVariant(Foundation::NSUserDefaults& defaults, BuildFlavor flavor);
// Stores the choice (`default_` removes the key); staging and production
// builds store nothing.
void setInternalLogoVariant(TolvaneLogoVariant variant, Foundation::NSUserDefaults& defaults, BuildFlavor flavor);

// The same on the standard user defaults and the build's flavor.
TolvaneLogoVariant internalLogoVariant();
void setInternalLogoVariant(TolvaneLogoVariant variant);

}  // namespace tolvane
