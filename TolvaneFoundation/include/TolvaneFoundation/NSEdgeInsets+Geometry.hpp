#pragma once

#include <concepts>
#include <cstddef>
#include <functional>

#include "Foundation/Geometry.hpp"

// Edge insets: uniform and symmetric insets, their sums and negation, and a
// hash that treats +0 and -0 alike (as equality does). Pure functions.
namespace Foundation {

// All four edges `value`, converted to a coordinate.
template <class V>
requires std::integral<V> || std::floating_point<V> NSEdgeInsets uniformInsets(V value) {
  auto edge = static_cast<CGFloat>(value);
  return {edge, edge, edge, edge};
}

// Top and bottom `vertical`, left and right `horizontal`.
inline NSEdgeInsets edgeInsets(CGFloat horizontal, CGFloat vertical) {
  return {vertical, horizontal, vertical, horizontal};
}

inline CGFloat horizontal(const NSEdgeInsets& insets) { return insets.left + insets.right; }
inline CGFloat vertical(const NSEdgeInsets& insets) { return insets.top + insets.bottom; }
inline NSEdgeInsets inversed(const NSEdgeInsets& insets) {
  return {-insets.top, -insets.left, -insets.bottom, -insets.right};
}

inline NSEdgeInsets operator+(const NSEdgeInsets& a, const NSEdgeInsets& b) {
  return {a.top + b.top, a.left + b.left, a.bottom + b.bottom, a.right + b.right};
}
inline NSEdgeInsets operator-(const NSEdgeInsets& a, const NSEdgeInsets& b) {
  return {a.top - b.top, a.left - b.left, a.bottom - b.bottom, a.right - b.right};
}
// There is no `-=`: the platform's insets have none.
inline NSEdgeInsets& operator+=(NSEdgeInsets& a, const NSEdgeInsets& b) { return a = a + b; }

}  // namespace Foundation

template <>
struct std::hash<Foundation::NSEdgeInsets> {
  std::size_t operator()(const Foundation::NSEdgeInsets& insets) const noexcept {
    // Adding 0.0 turns -0 into +0, so that equal insets hash alike.
    auto edge = [](Foundation::CGFloat value) { return std::hash<double>{}(value + 0.0); };
    std::size_t seed = 0;
    for (auto value : {insets.top, insets.left, insets.bottom, insets.right}) {
      seed ^= edge(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};
