#pragma once

#include <cstdint>

#include "AppKit/NSGlassEffectView.hpp"

namespace tolvane::MacOSUI::NSGlassEffectView {

// `NSGlassEffectView._adaptiveAppearance` (setter): writes the view's
// private adaptive-appearance mode through its private key, catching the
// runtime's exception; when the key is missing, logs the error "Cannot set
// `_adaptiveAppearance`" with the caught error and leaves the view as it
// was. Main actor.
void setAdaptiveAppearance(AppKit::NSGlassEffectView& view, std::uint8_t mode);

}  // namespace tolvane::MacOSUI::NSGlassEffectView
