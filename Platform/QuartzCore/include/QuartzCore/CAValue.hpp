#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "QuartzCore/CATransform3D.hpp"
#include "QuartzCore/CGAffineTransform.hpp"
#include "QuartzCore/CGColor.hpp"
#include "QuartzCore/CGPath.hpp"

namespace QuartzCore {

// A value of an animatable layer property, as animations carry it (the
// platform boxes them as objects): nil (`std::monostate`), a number, a
// point, a size, a rectangle, a colour, a 2-D or a layer transform, a
// path, a list of colours or of numbers, a flag.
using CAValue =
    std::variant<std::monostate, double, Foundation::CGPoint, Foundation::CGSize, Foundation::CGRect, CGColor,
                 CGAffineTransform, CGPath, std::vector<CGColor>, std::vector<double>, bool, CATransform3D>;

// Returns the value between `from` (progress 0) and `to` (progress 1):
// numbers, points, sizes, rectangles, colours and transforms component by
// component (a layer transform matrix entry by entry, which is exact for the
// translations and scales the system animates); other kinds, and values of different kinds, jump to `to` at
// progress 1.
CAValue interpolate(const CAValue& from, const CAValue& to, double progress);

// A short text of the value for logs and test failures ("0.5", "(1, 2)").
std::string describe(const CAValue& value);

// Conversions between a property's own type and the boxed value.
inline CAValue boxColor(const std::optional<CGColor>& color) {
  return color ? CAValue(*color) : CAValue(std::monostate{});
}
inline std::optional<CGColor> unboxColor(const CAValue& value) {
  if (const auto* color = std::get_if<CGColor>(&value)) return *color;
  return std::nullopt;
}
inline CAValue boxPath(const std::optional<CGPath>& path) { return path ? CAValue(*path) : CAValue(std::monostate{}); }
inline std::optional<CGPath> unboxPath(const CAValue& value) {
  if (const auto* path = std::get_if<CGPath>(&value)) return *path;
  return std::nullopt;
}

}  // namespace QuartzCore
