/*
 * Turns pointer events on a grid of cells into a hover preview, a drag selection or a cancel, and
 * reports them through the callbacks. The getters register their read and the two private setters
 * wrap their write in a mutation, so observers are told by key path. A drag runs through
 * startDrag, updateDrag and endDrag, and hover events are ignored while it lasts. Pointer events
 * and cancel must arrive on the main thread.
 */
#include "TolvaneDesktopApp/PortalWindows/GridPlacementViewModel.hpp"

#include <algorithm>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"

namespace tolvane::PortalWindows {

namespace {

// Forces an index into 0 to kGridSize - 1, so a drag that leaves the grid sticks to its edge: with
// a last index of 5, -2 becomes 0 and 9 becomes 5.
std::int64_t clampToGrid(std::int64_t value) { return std::clamp<std::int64_t>(value, 0, kGridSize - 1); }

}  // namespace

GridPlacementViewModel::GridPlacementViewModel(bool isActiveScreen, std::string appName,
                                               std::shared_ptr<AppKit::NSImage> appIcon, Callbacks callbacks)
    : isActiveScreen_(isActiveScreen),
      appName_(std::move(appName)),
      appIcon_(std::move(appIcon)),
      callbacks_(std::move(callbacks)) {}

bool GridPlacementViewModel::isActiveScreen() const {
  registrar_.access("isActiveScreen");
  return isActiveScreen_;
}

// Changes the flag alone. A hovered cell stays set when the screen stops being active, until
// hoverEnded or cancel clears it.
void GridPlacementViewModel::setIsActiveScreen(bool active) { setFlag(isActiveScreen_, "isActiveScreen", active); }

std::optional<GridCell> GridPlacementViewModel::startCell() const {
  registrar_.access("startCell");
  return startCell_;
}

std::optional<GridCell> GridPlacementViewModel::currentCell() const {
  registrar_.access("currentCell");
  return currentCell_;
}

std::optional<GridCell> GridPlacementViewModel::hoveredCell() const {
  registrar_.access("hoveredCell");
  return hoveredCell_;
}

bool GridPlacementViewModel::isDragging() const {
  registrar_.access("isDragging");
  return isDragging_;
}

std::optional<GridSelection> GridPlacementViewModel::dragSelection() const {
  // Both cells are read through their getters before the test, so an observer depends on both even
  // while one is empty. Dragging up or left works too: start row 4, column 1 and current row 2,
  // column 3 give rows 2 to 4 and columns 1 to 3.
  auto start = startCell();
  auto current = currentCell();
  if (!start || !current) return std::nullopt;
  return GridSelection{std::min(start->row, current->row), std::min(start->col, current->col),
                       std::max(start->row, current->row), std::max(start->col, current->col)};
}

std::optional<GridSelection> GridPlacementViewModel::highlightedSelection() const {
  // endDrag leaves the start and current cells set, so a drag selection alone does not prove a
  // running drag. Without the flag the finished selection would stay highlighted.
  if (auto drag = dragSelection(); drag && isDragging()) return drag;
  if (auto hovered = hoveredCell()) return GridSelection::of(*hovered);
  return std::nullopt;
}

void GridPlacementViewModel::hoverStarted(std::int64_t row, std::int64_t col) {
  Dispatch::preconditionMainThread("GridPlacementViewModel");
  if (!isActiveScreen_ || isDragging_) return;
  setCell(hoveredCell_, "hoveredCell", GridCell{row, col});
  hover(GridSelection{row, col, row, col});
}

// Only the cell that is still hovered can be ended. When the next cell's start arrives before the
// old cell's end, the late end is dropped and the new highlight stays.
void GridPlacementViewModel::hoverEnded(std::int64_t row, std::int64_t col) {
  Dispatch::preconditionMainThread("GridPlacementViewModel");
  // No screen condition: the controller ends the hover of a screen that
  // has just stopped being the active one.
  if (isDragging_ || hoveredCell_ != GridCell{row, col}) return;
  setCell(hoveredCell_, "hoveredCell", std::nullopt);
  hover(std::nullopt);
}

void GridPlacementViewModel::startDrag(std::int64_t row, std::int64_t col) {
  Dispatch::preconditionMainThread("GridPlacementViewModel");
  if (!isActiveScreen_) return;
  GridCell cell{clampToGrid(row), clampToGrid(col)};
  // Both corners begin on the pressed cell, so a press and release without movement selects that
  // single cell.
  setCell(startCell_, "startCell", cell);
  setCell(currentCell_, "currentCell", cell);
  setFlag(isDragging_, "isDragging", true);
  hover(GridSelection::of(cell));
}

void GridPlacementViewModel::updateDrag(std::int64_t row, std::int64_t col) {
  Dispatch::preconditionMainThread("GridPlacementViewModel");
  if (!isActiveScreen_ || !isDragging_) return;
  setCell(currentCell_, "currentCell", GridCell{clampToGrid(row), clampToGrid(col)});
  if (auto selection = dragSelection()) hover(selection);
}

void GridPlacementViewModel::endDrag() {
  Dispatch::preconditionMainThread("GridPlacementViewModel");
  if (!isActiveScreen_ || !isDragging_) return;
  // The selection is copied first and reported last, when the flag, the hover and the preview are
  // already reset. The receiver therefore finds no drag running, and a second endDrag returns
  // early instead of reporting twice.
  auto selection = dragSelection();
  if (!selection) return;
  setFlag(isDragging_, "isDragging", false);
  setCell(hoveredCell_, "hoveredCell", std::nullopt);
  // The preview goes before the window moves.
  hover(std::nullopt);
  if (callbacks_.onSelection) callbacks_.onSelection(*selection);
}

// Works from any state and on an inactive screen too: the empty hover and onCancel go out even
// when nothing was hovered or dragged.
void GridPlacementViewModel::cancel() {
  Dispatch::preconditionMainThread("GridPlacementViewModel");
  setFlag(isDragging_, "isDragging", false);
  setCell(startCell_, "startCell", std::nullopt);
  setCell(currentCell_, "currentCell", std::nullopt);
  setCell(hoveredCell_, "hoveredCell", std::nullopt);
  hover(std::nullopt);
  if (callbacks_.onCancel) callbacks_.onCancel();
}

void GridPlacementViewModel::openSettings() const {
  if (callbacks_.onOpenSettings) callbacks_.onOpenSettings();
}

void GridPlacementViewModel::setCell(std::optional<GridCell>& cell, std::string_view keyPath,
                                     std::optional<GridCell> value) {
  // Cells tell every assignment, also of the same cell.
  registrar_.withMutation(keyPath, [&] { cell = value; });
}

void GridPlacementViewModel::setFlag(bool& flag, std::string_view keyPath, bool value) {
  // An unchanged flag wakes no observer, unlike an unchanged cell.
  if (flag == value) return;
  registrar_.withMutation(keyPath, [&] { flag = value; });
}

void GridPlacementViewModel::hover(std::optional<GridSelection> selection) const {
  if (callbacks_.onHover) callbacks_.onHover(selection);
}

}  // namespace tolvane::PortalWindows
