/*
 * Builds, places, scales and splits rectangles. The functions return new rectangles and leave
 * their arguments unchanged, and most are arithmetic on minimum corners and extents. Aspect ratio
 * fitting is done in two steps: a helper computes a size, then that size is centered on a
 * rectangle or a point. The vertical axis is taken to point up, so top means maximum y and a
 * bottom inset raises the origin.
 */
#include <cmath>
#include <vector>

#include "GeometryParseFailure.hpp"
#include "TolvaneFoundation/CGPoint+CGSize.hpp"
#include "TolvaneFoundation/CGRect+Geometry.hpp"
#include "TolvaneFoundation/Geometry+Format.hpp"

namespace Foundation {

// The number of values picks the layout: {5} is a 5 by 5 square at the origin, {4, 3} a size at
// the origin, {1, 2, 3} a 3 by 3 square at (1, 2), and four values give origin and size. Values
// after the fourth are ignored.
CGRect rectLiteral(std::initializer_list<CGFloat> values) {
  std::vector<CGFloat> v(values);
  switch (v.size()) {
    case 0:
      return {};
    case 1:
      return {{0, 0}, {v[0], v[0]}};
    case 2:
      return {{0, 0}, {v[0], v[1]}};
    case 3:
      return {{v[0], v[1]}, {v[2], v[2]}};
    default:
      return {{v[0], v[1]}, {v[2], v[3]}};
  }
}

std::string description(const CGRect& rect) {
  return "{" + geometryNumberText(rect.origin.x) + ", " + geometryNumberText(rect.origin.y) + ", " +
         geometryNumberText(rect.size.width) + ", " + geometryNumberText(rect.size.height) + "}";
}

std::optional<CGRect> rectFromString(std::string_view text) {
  auto fields = parseGeometryFields(text, 4);
  if (!fields) {
    auto location = tolvane::Log::SourceCodeLocation::current();
    // Replaces the function name captured here, so the log entry shows this one instead of
    // rectFromString.
    location.function = "init(_:)";
    logGeometryParseFailure("Failed to parse CGRect from string", text, location);
    return std::nullopt;
  }
  return CGRect{{(*fields)[0], (*fields)[1]}, {(*fields)[2], (*fields)[3]}};
}

CGRect rectWithSize(const CGSize& size) { return {{0, 0}, size}; }

// Centered horizontally and flush with the maximum y edge: in a rect from y 0 to 100, a height of
// 20 gives y 80.
CGRect rectAtTop(const CGRect& within, const CGSize& size) {
  return {{CGRectGetMinX(within) + (within.width() - size.width) * 0.5,
           CGRectGetMinY(within) + within.height() - size.height},
          size};
}

CGRect rectWithCenter(const CGPoint& center, const CGSize& size) {
  return {{center.x - size.width * 0.5, center.y - size.height * 0.5}, size};
}

namespace {

CGRect centeredIn(const CGRect& within, const CGSize& size) {
  return {
      {within.origin.x + (within.width() - size.width) * 0.5, within.origin.y + (within.height() - size.height) * 0.5},
      size};
}

CGSize extents(const CGRect& rect) { return {rect.width(), rect.height()}; }

}  // namespace

CGRect rectWithAspectRatio(CGFloat ratio, const CGRect& fitting) {
  return centeredIn(fitting, sizeWithAspectRatio(ratio, extents(fitting)));
}
CGRect rectWithAspectRatioFilling(CGFloat ratio, const CGRect& filling) {
  return centeredIn(filling, sizeWithAspectRatioFilling(ratio, extents(filling)));
}

CGFloat area(const CGRect& rect) { return rect.width() * rect.height(); }
CGPoint center(const CGRect& rect) { return {CGRectGetMidX(rect), CGRectGetMidY(rect)}; }

// Divides the shared area by the mean of both areas, so the order of the arguments doesn't matter.
// Two 10 by 10 squares overlapping by half give 50 / 100 = 0.5; a 10 by 10 square inside a 10 by
// 30 rect also gives 100 / 200 = 0.5.
CGFloat intersectionPercentage(const CGRect& rect, const CGRect& other) {
  if (!CGRectIntersectsRect(rect, other)) return 0;
  return area(CGRectIntersection(rect, other)) / ((area(rect) + area(other)) * 0.5);
}

CGRect rounded(const CGRect& rect, tolvane::Log::RoundingRule rule) {
  return {{rounded(rect.origin.x, rule), rounded(rect.origin.y, rule)},
          {rounded(rect.size.width, rule), rounded(rect.size.height, rule)}};
}

CGRect scaledProportionally(const CGRect& rect, const CGRect& from, const CGRect& to) {
  // Both extents are divisors below, so a zero in either yields a zero rect.
  if (from.width() == 0 || from.height() == 0) return {};
  // Only the size is scaled; the origin is kept. Fractions are cut toward zero: width 50 scaled
  // from 200 to 101 is 25.25 and becomes 25.
  return {
      rect.origin,
      {std::trunc(rect.width() / from.width() * to.width()), std::trunc(rect.height() / from.height() * to.height())}};
}

CGRect offsetBy(const CGRect& rect, CGFloat dx, CGFloat dy) { return CGRectOffset(rect, dx, dy); }

// Keeps the rect's position relative to the minimum corner while that corner moves between the two
// frames: (15, 15) with frames at (10, 10) and (100, 50) ends at (105, 55).
CGRect offset(const CGRect& rect, const CGRect& from, const CGRect& to) {
  return CGRectOffset(rect, CGRectGetMinX(to) - CGRectGetMinX(from), CGRectGetMinY(to) - CGRectGetMinY(from));
}

CGRect centered(const CGRect& rect, const CGRect& within) {
  return {{CGRectGetMinX(within) + (within.width() - rect.width()) * 0.5,
           CGRectGetMinY(within) + (within.height() - rect.height()) * 0.5},
          rect.size};
}
CGRect centeredHorizontally(const CGRect& rect, const CGRect& within) {
  return {{CGRectGetMinX(within) + (within.width() - rect.width()) * 0.5, rect.origin.y}, rect.size};
}
CGRect centeredVertically(const CGRect& rect, const CGRect& within) {
  return {{rect.origin.x, CGRectGetMinY(within) + (within.height() - rect.height()) * 0.5}, rect.size};
}

// The position is a coordinate, whereas CGRectDivide expects a distance from the edge. For a rect
// from x 10 to 110 and position 30, the amount is 20 from the minimum x edge and 80 from the
// maximum x edge. The first result is the part touching that edge.
std::pair<CGRect, CGRect> divided(const CGRect& rect, CGFloat position, CGRectEdge edge) {
  CGFloat amount = 0;
  switch (edge) {
    case CGRectEdge::minXEdge:
      amount = position - CGRectGetMinX(rect);
      break;
    case CGRectEdge::minYEdge:
      amount = position - CGRectGetMinY(rect);
      break;
    case CGRectEdge::maxXEdge:
      amount = CGRectGetMaxX(rect) - position;
      break;
    case CGRectEdge::maxYEdge:
      amount = CGRectGetMaxY(rect) - position;
      break;
  }
  CGRect slice;
  CGRect remainder;
  CGRectDivide(rect, &slice, &remainder, amount, edge);
  return {slice, remainder};
}

// Only the size comes from the bounds; the center stays that of the rect. The height must be
// nonzero for the ratio to be finite.
CGRect fitting(const CGRect& rect, const CGSize& bounds) {
  return rectWithCenter(center(rect), sizeWithAspectRatio(rect.width() / rect.height(), bounds));
}
CGRect filling(const CGRect& rect, const CGSize& bounds) {
  return rectWithCenter(center(rect), sizeWithAspectRatioFilling(rect.width() / rect.height(), bounds));
}

namespace {

// One axis of `clamped`: a position and an extent against the bounds'.
void clampAxis(CGFloat& position, CGFloat& extent, CGFloat minimum, CGFloat length, CGFloat boundsMinimum,
               CGFloat boundsLength) {
  // Must be tested first, since the shifts below assume that the length fits. With bounds from 0
  // to 100, length 120 becomes 0 to 100; length 30 at 90 moves to 70, and at -5 it moves to 0.
  if (length > boundsLength) {
    position = boundsMinimum;
    extent = boundsLength;
  } else if (minimum < boundsMinimum) {
    position = boundsMinimum;
  } else if (minimum + length > boundsMinimum + boundsLength) {
    position = boundsMinimum + boundsLength - length;
  }
}

}  // namespace

CGRect clamped(const CGRect& rect, const CGRect& bounds) {
  // Starts as a copy because clampAxis writes only what has to change; an axis already within the
  // bounds keeps its stored values.
  CGRect result = rect;
  clampAxis(result.origin.x, result.size.width, CGRectGetMinX(rect), rect.width(), CGRectGetMinX(bounds),
            bounds.width());
  clampAxis(result.origin.y, result.size.height, CGRectGetMinY(rect), rect.height(), CGRectGetMinY(bounds),
            bounds.height());
  return result;
}

// Insets of top 10, left 5, bottom 20 and right 5 turn (0, 0, 100, 100) into (5, 20, 90, 70).
// Negative insets enlarge the rect, and nothing stops large ones from making the size negative.
CGRect insetBy(const CGRect& rect, const NSEdgeInsets& insets) {
  return {{rect.origin.x + insets.left, rect.origin.y + insets.bottom},
          {rect.size.width - (insets.left + insets.right), rect.size.height - (insets.top + insets.bottom)}};
}

}  // namespace Foundation
