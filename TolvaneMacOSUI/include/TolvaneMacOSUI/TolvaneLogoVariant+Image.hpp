#pragma once

#include <cstdint>

#include "TolvaneMacOSUI/Image.hpp"

namespace tolvane {

// The logo variants: default, lines square and lines rounded, in this
// order. The cases are declared with the user's choice of a variant
// (TolvaneDesktopApp/BackendHost/InternalLogoVariant.hpp) until the UI kit
// takes the type over.
enum class TolvaneLogoVariant : std::uint8_t;

namespace MacOSUI {

// Returns the small logo of the variant: the assets "icons/logo-small",
// "icons/logo-small-lines-square" and "icons/logo-small-lines-rounded"; a
// value that is no case gives the default logo.
inline Image smallLogo(TolvaneLogoVariant variant) {
  switch (static_cast<std::uint8_t>(variant)) {
    case 1:
      return Asset::image("icons/logo-small-lines-square");
    case 2:
      return Asset::image("icons/logo-small-lines-rounded");
    default:
      return Asset::image("icons/logo-small");
  }
}

}  // namespace MacOSUI

}  // namespace tolvane
