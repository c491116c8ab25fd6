#pragma once

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Geometry.hpp"
#include "TolvaneLog/FloatingFormatStyle.hpp"

// Points and sizes: literals, the text form "{x, y}", rounding and
// arithmetic (one implementation for both), and what each adds. Pure
// functions on values, safe from any thread.
namespace Foundation {

// A point or a size: two coordinates, (x, y) or (width, height).
template <class T>
concept GeometryPair = std::same_as<T, CGPoint> || std::same_as<T, CGSize>;

namespace geometry_pair {
inline CGFloat& first(CGPoint& point) { return point.x; }
inline CGFloat& second(CGPoint& point) { return point.y; }
inline CGFloat first(const CGPoint& point) { return point.x; }
inline CGFloat second(const CGPoint& point) { return point.y; }
inline CGFloat& first(CGSize& size) { return size.width; }
inline CGFloat& second(CGSize& size) { return size.height; }
inline CGFloat first(const CGSize& size) { return size.width; }
inline CGFloat second(const CGSize& size) { return size.height; }
}  // namespace geometry_pair

// The array literal: no element gives (0, 0), one element a gives (a, a),
// two or more give the first two (the rest are ignored).
template <GeometryPair T>
T geometryLiteral(std::initializer_list<CGFloat> values) {
  T result{};
  auto it = values.begin();
  if (values.size() >= 1) geometry_pair::first(result) = geometry_pair::second(result) = *it;
  if (values.size() >= 2) geometry_pair::second(result) = *(it + 1);
  return result;
}
inline CGPoint pointLiteral(std::initializer_list<CGFloat> values) { return geometryLiteral<CGPoint>(values); }
inline CGSize sizeLiteral(std::initializer_list<CGFloat> values) { return geometryLiteral<CGSize>(values); }

// (v, v), with v converted to a coordinate.
template <GeometryPair T, class V>
requires std::integral<V> || std::floating_point<V> T uniform(V value) {
  auto coordinate = static_cast<CGFloat>(value);
  return T{coordinate, coordinate};
}

// "{" + first + ", " + second + "}", in the geometry number style.
std::string description(const CGPoint& point);
std::string description(const CGSize& size);

template <GeometryPair T>
T rounded(const T& value, tolvane::Log::RoundingRule rule);
template <GeometryPair T>
void round(T& value, tolvane::Log::RoundingRule rule) {
  value = rounded(value, rule);
}

template <GeometryPair T>
T operator+(const T& a, const T& b) {
  T result = a;
  geometry_pair::first(result) += geometry_pair::first(b);
  geometry_pair::second(result) += geometry_pair::second(b);
  return result;
}
template <GeometryPair T>
T operator-(const T& a, const T& b) {
  T result = a;
  geometry_pair::first(result) -= geometry_pair::first(b);
  geometry_pair::second(result) -= geometry_pair::second(b);
  return result;
}
template <GeometryPair T>
T& operator+=(T& a, const T& b) {
  return a = a + b;
}
template <GeometryPair T>
T& operator-=(T& a, const T& b) {
  return a = a - b;
}

// Points.

// Reads the text form of a point; nothing (and nothing logged) on failure.
std::optional<CGPoint> pointFromString(std::string_view text);
// (x, maximum y of `rect` − y).
CGPoint flipped(const CGPoint& point, const CGRect& rect);
CGFloat distance(const CGPoint& from, const CGPoint& to);
CGPoint offset(const CGPoint& point, CGFloat dx, CGFloat dy);
CGPoint offset(const CGPoint& point, const CGPoint& by);

// Sizes.

// Reads the text form of a size; on failure logs a warning ("Failed to
// parse CGSize from string", the text under "Input") and gives nothing.
std::optional<CGSize> sizeFromString(std::string_view text);
// width / height.
CGFloat aspectRatio(const CGSize& size);
// Whether the width or the height is 0.
bool isEmpty(const CGSize& size);
CGFloat area(const CGSize& size);
CGSize operator*(CGFloat scale, const CGSize& size);

// The largest size of `ratio` (width / height) inside `bounds`, and the
// smallest that covers it; (0, 0) when the bounds have no width or height.
CGSize sizeWithAspectRatio(CGFloat ratio, const CGSize& fitting);
CGSize sizeWithAspectRatioFilling(CGFloat ratio, const CGSize& filling);
// The same with the size's own ratio.
CGSize fitting(const CGSize& size, const CGSize& bounds);
CGSize filling(const CGSize& size, const CGSize& bounds);
inline void fit(CGSize& size, const CGSize& bounds) { size = fitting(size, bounds); }
inline void fill(CGSize& size, const CGSize& bounds) { size = filling(size, bounds); }

}  // namespace Foundation
