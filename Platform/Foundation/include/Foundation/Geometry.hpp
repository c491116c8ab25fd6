#pragma once

#include <boost/describe/class.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Foundation {

// The platform's geometry values (Foundation's NSPoint, NSSize and NSRect are
// these), in 64-bit floating point.
using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const CGPoint&) const = default;
};
BOOST_DESCRIBE_STRUCT(CGPoint, (), (x, y))

struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const CGSize&) const = default;
};
BOOST_DESCRIBE_STRUCT(CGSize, (), (width, height))

// A rectangle; its size may be negative, and `width()` and `height()` give
// the standardized (never negative) extents, as the platform's functions do.
struct CGRect {
  CGPoint origin;
  CGSize size;
  CGFloat width() const { return std::fabs(size.width); }
  CGFloat height() const { return std::fabs(size.height); }
  bool operator==(const CGRect&) const = default;
};
BOOST_DESCRIBE_STRUCT(CGRect, (), (origin, size))

struct NSEdgeInsets {
  CGFloat top = 0;
  CGFloat left = 0;
  CGFloat bottom = 0;
  CGFloat right = 0;
  bool operator==(const NSEdgeInsets&) const = default;
};

// A range of indexes: a start and a count.
struct NSRange {
  std::uint64_t location = 0;
  std::uint64_t length = 0;
  // True when the range covers nothing, wherever it starts.
  bool isEmpty() const { return length == 0; }
  bool operator==(const NSRange&) const = default;
};

// A range of a platform text or array: a start and a count, both signed.
struct CFRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const CFRange&) const = default;
};

// The platform's rectangle functions. The minimum, middle and maximum
// coordinates, the width and the height read a rectangle of negative size
// as if it were standardized.
inline CGRect CGRectStandardize(const CGRect& rect) {
  CGRect result = rect;
  if (result.size.width < 0) {
    result.origin.x += result.size.width;
    result.size.width = -result.size.width;
  }
  if (result.size.height < 0) {
    result.origin.y += result.size.height;
    result.size.height = -result.size.height;
  }
  return result;
}
inline CGFloat CGRectGetMinX(const CGRect& rect) { return CGRectStandardize(rect).origin.x; }
inline CGFloat CGRectGetMinY(const CGRect& rect) { return CGRectStandardize(rect).origin.y; }
inline CGFloat CGRectGetWidth(const CGRect& rect) { return rect.width(); }
inline CGFloat CGRectGetHeight(const CGRect& rect) { return rect.height(); }
inline CGFloat CGRectGetMaxX(const CGRect& rect) { return CGRectGetMinX(rect) + rect.width(); }
inline CGFloat CGRectGetMaxY(const CGRect& rect) { return CGRectGetMinY(rect) + rect.height(); }
inline CGFloat CGRectGetMidX(const CGRect& rect) { return CGRectGetMinX(rect) + rect.width() * 0.5; }
inline CGFloat CGRectGetMidY(const CGRect& rect) { return CGRectGetMinY(rect) + rect.height() * 0.5; }

// The null rectangle: the result of intersecting rectangles that do not meet.
inline const CGRect CGRectNull{{std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity()},
                               {0, 0}};
inline bool CGRectIsNull(const CGRect& rect) { return std::isinf(rect.origin.x) || std::isinf(rect.origin.y); }

// Whether two rectangles overlap in an area (touching edges do not count).
inline bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) {
  if (CGRectIsNull(a) || CGRectIsNull(b)) return false;
  return CGRectGetMinX(a) < CGRectGetMaxX(b) && CGRectGetMinX(b) < CGRectGetMaxX(a) &&
         CGRectGetMinY(a) < CGRectGetMaxY(b) && CGRectGetMinY(b) < CGRectGetMaxY(a);
}
inline CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
  if (!CGRectIntersectsRect(a, b)) return CGRectNull;
  CGFloat minX = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
  CGFloat minY = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
  return {{minX, minY},
          {std::min(CGRectGetMaxX(a), CGRectGetMaxX(b)) - minX, std::min(CGRectGetMaxY(a), CGRectGetMaxY(b)) - minY}};
}
inline CGRect CGRectOffset(const CGRect& rect, CGFloat dx, CGFloat dy) {
  return {{rect.origin.x + dx, rect.origin.y + dy}, rect.size};
}

enum class CGRectEdge { minXEdge, minYEdge, maxXEdge, maxYEdge };

// Cuts a slice of `amount` (within 0 and the rectangle's extent) from one
// edge of the standardized rectangle; the rest is the remainder.
inline void CGRectDivide(const CGRect& rect, CGRect* slice, CGRect* remainder, CGFloat amount, CGRectEdge edge) {
  CGRect r = CGRectStandardize(rect);
  bool horizontal = edge == CGRectEdge::minXEdge || edge == CGRectEdge::maxXEdge;
  CGFloat extent = horizontal ? r.size.width : r.size.height;
  CGFloat cut = std::isnan(amount) ? 0 : std::min(std::max(amount, CGFloat{0}), extent);
  CGRect first = r;
  CGRect second = r;
  switch (edge) {
    case CGRectEdge::minXEdge:
      first.size.width = cut;
      second.origin.x += cut;
      second.size.width -= cut;
      break;
    case CGRectEdge::maxXEdge:
      first.origin.x += r.size.width - cut;
      first.size.width = cut;
      second.size.width -= cut;
      break;
    case CGRectEdge::minYEdge:
      first.size.height = cut;
      second.origin.y += cut;
      second.size.height -= cut;
      break;
    case CGRectEdge::maxYEdge:
      first.origin.y += r.size.height - cut;
      first.size.height = cut;
      second.size.height -= cut;
      break;
  }
  if (slice) *slice = first;
  if (remainder) *remainder = second;
}

inline bool NSEdgeInsetsEqual(const NSEdgeInsets& a, const NSEdgeInsets& b) { return a == b; }
inline constexpr NSEdgeInsets NSEdgeInsetsZero{};

}  // namespace Foundation
