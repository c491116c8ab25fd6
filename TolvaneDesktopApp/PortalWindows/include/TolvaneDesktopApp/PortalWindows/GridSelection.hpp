#pragma once

#include <cstdint>

#include "Foundation/Geometry.hpp"

namespace tolvane::PortalWindows {

// A cell of the 6 by 6 placement grid: row 0 at the top, column 0 at the
// left.
struct GridCell {
  std::int64_t row = 0;
  std::int64_t col = 0;
  bool operator==(const GridCell&) const = default;
};

// The cells a placement covers, both ends inclusive. The view model only
// makes selections with 0 ≤ min ≤ max ≤ 5 on both axes.
struct GridSelection {
  std::int64_t minRow = 0;
  std::int64_t minCol = 0;
  std::int64_t maxRow = 0;
  std::int64_t maxCol = 0;
  bool operator==(const GridSelection&) const = default;

  // The one-cell selection of `cell`.
  static GridSelection of(GridCell cell) { return {cell.row, cell.col, cell.row, cell.col}; }
  bool contains(GridCell cell) const {
    return minRow <= cell.row && cell.row <= maxRow && minCol <= cell.col && cell.col <= maxCol;
  }
};

// The grid's size on both axes.
inline constexpr std::int64_t kGridSize = 6;

// The part of `visibleFrame` (top-left coordinates, y downwards) that the
// selection covers: a sixth of the width per column and of the height per
// row, unrounded, so the preview and the placement agree to the last bit.
Foundation::CGRect gridSelectionFrame(const GridSelection& selection, const Foundation::CGRect& visibleFrame);

}  // namespace tolvane::PortalWindows
