#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneMacOSUI/TolvaneLogoVariant.hpp"

namespace tolvane {

// The logo of the menu bar status item in development and internal builds
// is a `TolvaneLogoVariant` (the UI kit's, with its raw values).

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
