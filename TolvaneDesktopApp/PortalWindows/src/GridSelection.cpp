/*
 * Converts a block of grid cells into the rectangle it covers within a screen's visible frame.
 */
#include "TolvaneDesktopApp/PortalWindows/GridSelection.hpp"

namespace tolvane::PortalWindows {

// Both ends are inclusive, hence the + 1. With six cells a side, a 1200 by 600 frame at (0, 25)
// and rows 1 to 2, columns 0 to 2 give origin (0, 125) and size 600 by 200.
Foundation::CGRect gridSelectionFrame(const GridSelection& selection, const Foundation::CGRect& visibleFrame) {
  auto frame = Foundation::CGRectStandardize(visibleFrame);
  const double columnWidth = frame.size.width / static_cast<double>(kGridSize);
  const double rowHeight = frame.size.height / static_cast<double>(kGridSize);
  // The fields stay within 0 to 5, so the spans cannot overflow.
  return {{frame.origin.x + columnWidth * static_cast<double>(selection.minCol),
           frame.origin.y + rowHeight * static_cast<double>(selection.minRow)},
          {columnWidth * static_cast<double>(selection.maxCol - selection.minCol + 1),
           rowHeight * static_cast<double>(selection.maxRow - selection.minRow + 1)}};
}

}  // namespace tolvane::PortalWindows
