#pragma once

#include "Foundation/Geometry.hpp"

namespace QuartzCore {

using Foundation::CGFloat;

// A 2-D affine transform (the platform's matrix [a b 0; c d 0; tx ty 1]): a
// point (x, y) maps to (a x + c y + tx, b x + d y + ty). A plain value.
struct CGAffineTransform {
  CGFloat a = 1;
  CGFloat b = 0;
  CGFloat c = 0;
  CGFloat d = 1;
  CGFloat tx = 0;
  CGFloat ty = 0;
  bool operator==(const CGAffineTransform&) const = default;
};

// NOLINTNEXTLINE(readability-identifier-naming): the platform's name.
inline constexpr CGAffineTransform CGAffineTransformIdentity{};

inline bool CGAffineTransformIsIdentity(const CGAffineTransform& t) { return t == CGAffineTransformIdentity; }
inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
inline Foundation::CGPoint CGPointApplyAffineTransform(Foundation::CGPoint p, const CGAffineTransform& t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
inline Foundation::CGSize CGSizeApplyAffineTransform(Foundation::CGSize s, const CGAffineTransform& t) {
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

}  // namespace QuartzCore
