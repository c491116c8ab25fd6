#pragma once

#include <array>

#include "Foundation/Geometry.hpp"

namespace QuartzCore {

using Foundation::CGFloat;

// A colour as the layer tree holds it: red, green, blue and alpha in the
// sRGB space, each a component as given (no clamping; the platform keeps
// extended-range components too). The platform's colour reference is
// nullable; here "no colour" is an empty `std::optional<CGColor>`. A plain
// value; equal colours have equal components.
struct CGColor {
  CGFloat red = 0;
  CGFloat green = 0;
  CGFloat blue = 0;
  CGFloat alpha = 1;

  std::array<CGFloat, 4> components() const { return {red, green, blue, alpha}; }
  bool operator==(const CGColor&) const = default;
};

inline CGColor CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return {red, green, blue, alpha};
}
inline CGColor CGColorCreateGenericGray(CGFloat gray, CGFloat alpha) { return {gray, gray, gray, alpha}; }
inline CGFloat CGColorGetAlpha(const CGColor& color) { return color.alpha; }
inline CGColor CGColorCreateCopyWithAlpha(const CGColor& color, CGFloat alpha) {
  return {color.red, color.green, color.blue, alpha};
}

}  // namespace QuartzCore
