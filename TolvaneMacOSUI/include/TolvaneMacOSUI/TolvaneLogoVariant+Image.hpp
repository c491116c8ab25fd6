#pragma once

#include <memory>

#include "AppKit/NSImage.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneMacOSUI/TolvaneLogoVariant.hpp"

namespace tolvane::MacOSUI {

// `TolvaneLogoVariant.image`: the logo of the variant in a build of
// `flavor` (the program's own by default). The line-art variants are their
// assets as stored. The default logo is the asset "icons/logo-small" in
// staging and production builds; in development and internal builds it is
// a new image of the same size, not a template, whose drawing handler
// paints a linear gradient from the top-left to the bottom-right corner
// (development: system red to system yellow; internal: system purple to
// system blue) and then the logo with the destination-in operation, so the
// gradient shows only where the logo is opaque. Main actor.
std::shared_ptr<AppKit::NSImage> logoImage(TolvaneLogoVariant variant, BuildFlavor flavor = currentBuildFlavor());

}  // namespace tolvane::MacOSUI
