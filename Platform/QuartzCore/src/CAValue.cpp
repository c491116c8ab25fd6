/*
 * Blends two boxed values for a given progress and turns a boxed value into text. Numbers,
 * geometry, colours and transforms of the same type are mixed field by field through mix. Other
 * pairs cannot be blended, so they hold the start value and switch to the end value once progress
 * reaches 1.
 */
#include "QuartzCore/CAValue.hpp"

#include <fmt/format.h>

namespace QuartzCore {

namespace {

// Progress is not clamped, so a value outside 0 to 1 goes past the ends: mix(10, 20, 1.5) gives
// 25.
double mix(double a, double b, double p) { return a + (b - a) * p; }

}  // namespace

CAValue interpolate(const CAValue& from, const CAValue& to, double progress) {
  // From nil to 5.0, the result is nil at progress 0.99 and 5.0 at 1. Past this line both sides
  // hold the same alternative, so the std::get calls below cannot throw.
  if (from.index() != to.index()) return progress >= 1 ? to : from;
  if (const auto* a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to), progress);
  if (const auto* a = std::get_if<Foundation::CGPoint>(&from)) {
    const auto& b = std::get<Foundation::CGPoint>(to);
    return Foundation::CGPoint{mix(a->x, b.x, progress), mix(a->y, b.y, progress)};
  }
  if (const auto* a = std::get_if<Foundation::CGSize>(&from)) {
    const auto& b = std::get<Foundation::CGSize>(to);
    return Foundation::CGSize{mix(a->width, b.width, progress), mix(a->height, b.height, progress)};
  }
  if (const auto* a = std::get_if<Foundation::CGRect>(&from)) {
    const auto& b = std::get<Foundation::CGRect>(to);
    return Foundation::CGRect{
        {mix(a->origin.x, b.origin.x, progress), mix(a->origin.y, b.origin.y, progress)},
        {mix(a->size.width, b.size.width, progress), mix(a->size.height, b.size.height, progress)}};
  }
  if (const auto* a = std::get_if<CGColor>(&from)) {
    const auto& b = std::get<CGColor>(to);
    return CGColor{mix(a->red, b.red, progress), mix(a->green, b.green, progress), mix(a->blue, b.blue, progress),
                   mix(a->alpha, b.alpha, progress)};
  }
  // The entries are mixed one by one, not as an angle and a scale. Halfway from the identity to a
  // half turn, a and d are mix(1, -1, 0.5) = 0, so the shape shrinks to a point instead of
  // turning.
  if (const auto* a = std::get_if<CGAffineTransform>(&from)) {
    const auto& b = std::get<CGAffineTransform>(to);
    return CGAffineTransform{mix(a->a, b.a, progress), mix(a->b, b.b, progress),   mix(a->c, b.c, progress),
                             mix(a->d, b.d, progress), mix(a->tx, b.tx, progress), mix(a->ty, b.ty, progress)};
  }
  if (const auto* a = std::get_if<CATransform3D>(&from)) {
    const auto& b = std::get<CATransform3D>(to);
    return CATransform3D{mix(a->m11, b.m11, progress), mix(a->m12, b.m12, progress), mix(a->m13, b.m13, progress),
                         mix(a->m14, b.m14, progress), mix(a->m21, b.m21, progress), mix(a->m22, b.m22, progress),
                         mix(a->m23, b.m23, progress), mix(a->m24, b.m24, progress), mix(a->m31, b.m31, progress),
                         mix(a->m32, b.m32, progress), mix(a->m33, b.m33, progress), mix(a->m34, b.m34, progress),
                         mix(a->m41, b.m41, progress), mix(a->m42, b.m42, progress), mix(a->m43, b.m43, progress),
                         mix(a->m44, b.m44, progress)};
  }
  // Paths, flags and the lists of colours or numbers end up here. A type newly added to CAValue
  // would too, without a compile error, until it gets a branch above.
  return progress >= 1 ? to : from;
}

std::string describe(const CAValue& value) {
  // std::visit needs a call operator that accepts each alternative of CAValue, so a new type that
  // converts to none of these stops the build here.
  struct Describe {
    std::string operator()(std::monostate) const { return "nil"; }
    std::string operator()(double v) const { return fmt::format("{}", v); }
    std::string operator()(const Foundation::CGPoint& p) const { return fmt::format("({}, {})", p.x, p.y); }
    std::string operator()(const Foundation::CGSize& s) const { return fmt::format("{} x {}", s.width, s.height); }
    std::string operator()(const Foundation::CGRect& r) const {
      return fmt::format("({}, {}, {} x {})", r.origin.x, r.origin.y, r.size.width, r.size.height);
    }
    std::string operator()(const CGColor& c) const {
      return fmt::format("rgba({}, {}, {}, {})", c.red, c.green, c.blue, c.alpha);
    }
    std::string operator()(const CGAffineTransform& t) const {
      return fmt::format("[{} {} {} {} {} {}]", t.a, t.b, t.c, t.d, t.tx, t.ty);
    }
    // Paths and lists are described by their count alone, so different values can give the same
    // text. Do not compare values through it.
    std::string operator()(const CGPath& p) const { return fmt::format("path of {}", p.operations().size()); }
    std::string operator()(const std::vector<CGColor>& colors) const {
      return fmt::format("{} colours", colors.size());
    }
    std::string operator()(const std::vector<double>& numbers) const {
      return fmt::format("{} numbers", numbers.size());
    }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(const CATransform3D& t) const {
      return fmt::format("[{} {} {} {}; {} {} {} {}; {} {} {} {}; {} {} {} {}]", t.m11, t.m12, t.m13, t.m14, t.m21,
                         t.m22, t.m23, t.m24, t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44);
    }
  };
  return std::visit(Describe{}, value);
}

}  // namespace QuartzCore
