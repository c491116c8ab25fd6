/*
 * Text, rounding and simple arithmetic for points and sizes; the parts that treat both types alike
 * go through the first and second accessors of geometry_pair.
 */
#include <cmath>

#include "TolvaneFoundation/CGPoint+CGSize.hpp"
#include "TolvaneFoundation/Geometry+Format.hpp"

namespace Foundation {

namespace {

template <GeometryPair T>
std::string pairDescription(const T& value) {
  return "{" + geometryNumberText(geometry_pair::first(value)) + ", " +
         geometryNumberText(geometry_pair::second(value)) + "}";
}

}  // namespace

std::string description(const CGPoint& point) { return pairDescription(point); }
std::string description(const CGSize& size) { return pairDescription(size); }

template <GeometryPair T>
T rounded(const T& value, tolvane::Log::RoundingRule rule) {
  // The accessors return references into the copy, so both components are overwritten in place.
  T result = value;
  geometry_pair::first(result) = rounded(geometry_pair::first(value), rule);
  geometry_pair::second(result) = rounded(geometry_pair::second(value), rule);
  return result;
}
// The template body is visible only in this source file, so other files can link against just
// these two instantiations.
template CGPoint rounded(const CGPoint&, tolvane::Log::RoundingRule);
template CGSize rounded(const CGSize&, tolvane::Log::RoundingRule);

std::optional<CGPoint> pointFromString(std::string_view text) {
  auto fields = parseGeometryFields(text, 2);
  if (!fields) return std::nullopt;
  return CGPoint{(*fields)[0], (*fields)[1]};
}

// The new y is the distance below the rect's maximum y: with a maximum of 110, y 30 becomes 80.
CGPoint flipped(const CGPoint& point, const CGRect& rect) { return {point.x, CGRectGetMaxY(rect) - point.y}; }

CGFloat distance(const CGPoint& from, const CGPoint& to) { return std::hypot(to.x - from.x, to.y - from.y); }

CGPoint offset(const CGPoint& point, CGFloat dx, CGFloat dy) { return {point.x + dx, point.y + dy}; }
CGPoint offset(const CGPoint& point, const CGPoint& by) { return {point.x + by.x, point.y + by.y}; }

}  // namespace Foundation
