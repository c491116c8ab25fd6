#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Foundation/Decimal.hpp"

namespace tolvane {

// What a page asks of an image's size: an optional width and height in
// output pixels (decimals, as the URL wrote them after rounding to one
// fraction digit) and whether transparent padding is trimmed. A plain value.
struct IPCImageTransform {
  std::optional<Foundation::Decimal> width;
  std::optional<Foundation::Decimal> height;
  bool trimTransparentPadding = true;

  bool operator==(const IPCImageTransform&) const = default;

  // The transform with each present size multiplied by `factor` in decimal
  // arithmetic; absent sizes stay absent and the trim flag as it was.
  IPCImageTransform scaled(const Foundation::Decimal& factor) const;
};

// Hashes a decimal by its value (2.50 and 2.5 alike, as they compare equal).
std::size_t hashValue(const Foundation::Decimal& decimal);

}  // namespace tolvane

template <>
struct std::hash<tolvane::IPCImageTransform> {
  std::size_t operator()(const tolvane::IPCImageTransform& transform) const noexcept;
};
