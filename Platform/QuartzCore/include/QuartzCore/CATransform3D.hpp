#pragma once

#include "Foundation/Geometry.hpp"
#include "QuartzCore/CGAffineTransform.hpp"

namespace QuartzCore {

// A layer's 4 × 4 transform (the platform's row-vector matrix: a point
// (x, y, z, 1) times the matrix). `CATransform3DTranslate(t, …)` and
// `CATransform3DScale(t, …)` apply the translation or scale first, then
// `t`, as the platform's do. A plain value.
struct CATransform3D {
  CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
  bool operator==(const CATransform3D&) const = default;
};

// NOLINTBEGIN(readability-identifier-naming): the platform's names.
inline constexpr CATransform3D CATransform3DIdentity{};

inline bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }
// `a` applied first, then `b`.
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b);
CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& t);
// Whether it maps the plane to itself with no depth or perspective.
bool CATransform3DIsAffine(const CATransform3D& t);
// The 2-D part (meaningful when the transform is affine).
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t);
// Where the point (x, y, 0) goes, in the plane (no perspective divide
// beyond w).
Foundation::CGPoint CATransform3DApplyToPoint(const CATransform3D& t, Foundation::CGPoint point);
// NOLINTEND(readability-identifier-naming)

}  // namespace QuartzCore
