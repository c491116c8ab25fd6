#include "TolvaneMacOSUI/NSColor+Dynamic.hpp"

#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"

namespace tolvane::MacOSUI::NSColor {

AppKit::NSColor dynamic(std::string name, AppKit::NSColor light, AppKit::NSColor dark) {
  return AppKit::NSColor::colorWithName(
      std::move(name), [light = std::move(light), dark = std::move(dark)](const AppKit::NSAppearance& appearance) {
        return NSAppearance::isDark(appearance) ? dark : light;
      });
}

const AppKit::NSColor& windowTint() {
  // Made once, never destroyed: AppKit may resolve it whenever an
  // appearance changes.
  static const Foundation::NoDestructor<AppKit::NSColor> color(
      dynamic("tolvaneWindowTint", AppKit::NSColor::whiteColor().colorWithAlphaComponent(0.2),
              AppKit::NSColor::grayColor().colorWithAlphaComponent(0.2)));
  return *color;
}

const AppKit::NSColor& viewShadowTint() {
  static const Foundation::NoDestructor<AppKit::NSColor> color(
      dynamic("tolvaneViewShadowTint", AppKit::NSColor::blackColor().colorWithAlphaComponent(0.12),
              AppKit::NSColor::blackColor().colorWithAlphaComponent(0.22)));
  return *color;
}

const AppKit::NSColor& popoverTint() {
  static const Foundation::NoDestructor<AppKit::NSColor> color(
      dynamic("tolvanePopoverTint", AppKit::NSColor::whiteColor().colorWithAlphaComponent(0.27),
              AppKit::NSColor::blackColor().colorWithAlphaComponent(0.45)));
  return *color;
}

}  // namespace tolvane::MacOSUI::NSColor
