/*
 * Builds, combines and applies 4 by 4 transforms, with points as row vectors on the left and
 * translation in the fourth row. Concatenating a and b therefore applies a first and b second. The
 * makers set just the fields they need and rely on a default CATransform3D being the identity.
 */
#include "QuartzCore/CATransform3D.hpp"

#include <array>

namespace QuartzCore {

namespace {

using Matrix = std::array<std::array<CGFloat, 4>, 4>;

Matrix transform3DRows(const CATransform3D& t) {
  return {{{t.m11, t.m12, t.m13, t.m14},
           {t.m21, t.m22, t.m23, t.m24},
           {t.m31, t.m32, t.m33, t.m34},
           {t.m41, t.m42, t.m43, t.m44}}};
}

CATransform3D transform3DFromRows(const Matrix& m) {
  return {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
          m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]};
}

}  // namespace

CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
  auto x = transform3DRows(a);
  auto y = transform3DRows(b);
  Matrix product{};
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t column = 0; column < 4; ++column) {
      CGFloat sum = 0;
      for (std::size_t k = 0; k < 4; ++k) sum += x[row][k] * y[k][column];
      product[row][column] = sum;
    }
  }
  return transform3DFromRows(product);
}

CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
  CATransform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
  CATransform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

// The move comes before t, so t also acts on it: with t a scale by 2 and tx 10, m41 becomes 10 * 2
// = 20.
CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz) {
  return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}

CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz) {
  return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}

CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& t) {
  CATransform3D m;
  m.m11 = t.a;
  m.m12 = t.b;
  m.m21 = t.c;
  m.m22 = t.d;
  m.m41 = t.tx;
  m.m42 = t.ty;
  return m;
}

bool CATransform3DIsAffine(const CATransform3D& t) {
  // The comparisons are exact, so a tiny rounding residue in one of these fields makes the answer
  // false.
  return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 && t.m34 == 0 &&
         t.m43 == 0 && t.m44 == 1;
}

// Drops the other ten fields without a check, so the result stands for the whole of t only if
// CATransform3DIsAffine(t) holds.
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t) {
  return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}

Foundation::CGPoint CATransform3DApplyToPoint(const CATransform3D& t, Foundation::CGPoint point) {
  CGFloat x = point.x * t.m11 + point.y * t.m21 + t.m41;
  CGFloat y = point.x * t.m12 + point.y * t.m22 + t.m42;
  // The point's z is taken as 0, so the third row plays no part. With m14 = 0.01 on an identity, x
  // = 100 gives w = 2 and lands at 50. A w of 0 skips the division.
  CGFloat w = point.x * t.m14 + point.y * t.m24 + t.m44;
  if (w != 0 && w != 1) return {x / w, y / w};
  return {x, y};
}

}  // namespace QuartzCore
