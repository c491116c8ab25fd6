#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Foundation/Geometry.hpp"
#include "TolvaneLog/FloatingFormatStyle.hpp"

// Rectangles: literals, the text form "{x, y, width, height}", placement,
// fitting, clamping and division. Minimum, middle and maximum coordinates
// and the extents that are compared, multiplied or divided are read with the
// platform's accessors (a negative size reads as standardized); an origin or
// size that an operation keeps is the stored one. Pure functions, safe from
// any thread.
namespace Foundation {

// The array literal: none gives all zero; [s] a square of side s at the
// origin; [w, h] that size at the origin; [x, y, s] a square at (x, y); four
// or more x, y, width and height from the first four.
CGRect rectLiteral(std::initializer_list<CGFloat> values);

// "{x, y, width, height}" in the geometry number style.
std::string description(const CGRect& rect);

// Reads the text form of a rectangle; on failure logs a warning ("Failed to
// parse CGRect from string", the text under "Input") and gives nothing.
std::optional<CGRect> rectFromString(std::string_view text);

// A rectangle of `size` at the origin.
CGRect rectWithSize(const CGSize& size);
// A rectangle of `size` centred across `within`, its maximum y equal to
// `within`'s.
CGRect rectAtTop(const CGRect& within, const CGSize& size);
CGRect rectWithCenter(const CGPoint& center, const CGSize& size);
// The size of `ratio` fitting (or filling) `within`'s size, centred in it.
CGRect rectWithAspectRatio(CGFloat ratio, const CGRect& fitting);
CGRect rectWithAspectRatioFilling(CGFloat ratio, const CGRect& filling);

CGFloat area(const CGRect& rect);
CGPoint center(const CGRect& rect);

// The overlap as a fraction of the two rectangles' mean area: 0 when they
// do not intersect, 1 for identical ones.
CGFloat intersectionPercentage(const CGRect& rect, const CGRect& other);

CGRect rounded(const CGRect& rect, tolvane::Log::RoundingRule rule);
inline void round(CGRect& rect, tolvane::Log::RoundingRule rule) { rect = rounded(rect, rule); }

// The rectangle as it would lie in the frame `to` when it lies in `from`:
// the origin stays; width and height scale by the frames' ratio, truncated
// toward zero. All zero when `from` has no width or height.
CGRect scaledProportionally(const CGRect& rect, const CGRect& from, const CGRect& to);

CGRect offsetBy(const CGRect& rect, CGFloat dx, CGFloat dy);
// Moved by the distance between the minimum corners of `from` and `to`.
CGRect offset(const CGRect& rect, const CGRect& from, const CGRect& to);

// This size centred in `within` (on both axes, or on one).
CGRect centered(const CGRect& rect, const CGRect& within);
CGRect centeredHorizontally(const CGRect& rect, const CGRect& within);
CGRect centeredVertically(const CGRect& rect, const CGRect& within);

// Cuts at the coordinate `position` from `edge`: the slice between the edge
// and the position, and the remainder.
std::pair<CGRect, CGRect> divided(const CGRect& rect, CGFloat position, CGRectEdge edge);

// The largest (fitting) or smallest covering (filling) rectangle of this
// rectangle's shape for `bounds`, centred on this rectangle's middle.
CGRect fitting(const CGRect& rect, const CGSize& bounds);
CGRect filling(const CGRect& rect, const CGSize& bounds);
inline void fit(CGRect& rect, const CGSize& bounds) { rect = fitting(rect, bounds); }
inline void fill(CGRect& rect, const CGSize& bounds) { rect = filling(rect, bounds); }

// Keeps the rectangle inside `bounds` on each axis: one larger than the
// bounds takes their position and extent; otherwise it is moved in from the
// side it crosses, keeping its extent.
CGRect clamped(const CGRect& rect, const CGRect& bounds);

// Moved in by the insets: origin (x + left, y + bottom), size (width −
// left − right, height − top − bottom).
CGRect insetBy(const CGRect& rect, const NSEdgeInsets& insets);

}  // namespace Foundation
