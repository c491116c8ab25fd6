#pragma once

#include <cmath>
#include <cstdint>

namespace Foundation {

// The platform's geometry values (Foundation's NSPoint, NSSize and NSRect are
// these), in 64-bit floating point.
using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const CGPoint&) const = default;
};

struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const CGSize&) const = default;
};

// A rectangle; its size may be negative, and `width()` and `height()` give
// the standardized (never negative) extents, as the platform's functions do.
struct CGRect {
  CGPoint origin;
  CGSize size;
  CGFloat width() const { return std::fabs(size.width); }
  CGFloat height() const { return std::fabs(size.height); }
  bool operator==(const CGRect&) const = default;
};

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
  bool operator==(const NSRange&) const = default;
};

}  // namespace Foundation
