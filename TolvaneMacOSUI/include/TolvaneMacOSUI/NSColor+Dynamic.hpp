#pragma once

#include <string>

#include "AppKit/NSColor.hpp"

namespace tolvane::MacOSUI::NSColor {

// `NSColor.dynamic(name:light:dark:)`: a named dynamic colour that
// resolves to `dark` for dark appearances (`NSAppearance::isDark`) and to
// `light` otherwise.
AppKit::NSColor dynamic(std::string name, AppKit::NSColor light, AppKit::NSColor dark);

// The kit's named tint colours, each made once on first use and immutable
// afterwards: "tolvaneWindowTint" (white at 0.2, dark: system gray at
// 0.2), "tolvaneViewShadowTint" (black at 0.12, dark: black at 0.22),
// "tolvanePopoverTint" (white at 0.27, dark: black at 0.45). Main actor
// (their providers resolve there).
const AppKit::NSColor& windowTint();
const AppKit::NSColor& viewShadowTint();
const AppKit::NSColor& popoverTint();

}  // namespace tolvane::MacOSUI::NSColor
