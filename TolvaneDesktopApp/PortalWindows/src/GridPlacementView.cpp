/*
 * Draws one screen's placement overlay, a header above a square grid of cells, and turns pointer
 * and key input into calls on a view model. Cells report hovering and the grid reports drags,
 * while the view reads the resulting selection back from the model. Layout ends by restyling,
 * restyling observes the model, and an observed change asks for another layout, so this loop keeps
 * the picture current. Views are created through make, because build needs a shared pointer to the
 * view.
 */
#include "TolvaneDesktopApp/PortalWindows/GridPlacementView.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSColor.hpp"
#include "AppKit/NSTrackingArea.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Observation/ObservationRegistrar.hpp"
#include "QuartzCore/CALayer.hpp"

namespace tolvane::PortalWindows {

namespace {

using Foundation::CGFloat;
using Foundation::CGPoint;
using Foundation::CGRect;
using Foundation::CGSize;

// The stand-in's metrics of the 13-point system font: one line of text and
// a symbol set in it.
constexpr CGFloat kLineHeight = 16;
constexpr CGFloat kSymbolSize = 16;
constexpr std::uint16_t kEscapeKeyCode = 53;
// Far past the grid on either side: a point beyond it clamps to the edge
// cell all the same.
constexpr double kFarthestCell = 1'000'000;

std::shared_ptr<AppKit::NSButton> symbolButton(const char* symbol) {
  auto button = std::make_shared<AppKit::NSButton>(CGRect{{0, 0}, {kSymbolSize, kSymbolSize}});
  // The plain style: no bezel, no background, no focus ring.
  button->setBordered(false);
  button->setFocusRingDisabled(true);
  button->setImagePosition(AppKit::NSCellImagePosition::imageOnly);
  // Without the symbol the button stays blank but keeps its size and its action.
  if (auto image = AppKit::NSImage::withSystemSymbolName(symbol, std::nullopt)) {
    button->setImage(image->withSymbolConfiguration(
        AppKit::NSImageSymbolConfiguration{GridPlacementView::kFontSize, AppKit::NSFontWeight::medium}));
  }
  // The secondary, hierarchical foreground style.
  button->setContentTintColor(AppKit::NSColor::colorWithCatalogName("System", "secondaryLabelColor"));
  return button;
}

}  // namespace

std::shared_ptr<GridPlacementView> GridPlacementView::make(std::shared_ptr<GridPlacementViewModel> viewModel) {
  auto view = std::make_shared<GridPlacementView>(std::move(viewModel));
  // Kept out of the constructor because build takes weak references to the view, which need a
  // shared owner to exist first.
  view->build();
  return view;
}

GridPlacementView::GridPlacementView(std::shared_ptr<GridPlacementViewModel> viewModel)
    : viewModel_(std::move(viewModel)) {
  Dispatch::preconditionMainThread("GridPlacementView");
}

GridPlacementView::~GridPlacementView() = default;

void GridPlacementView::build() {
  // Without an icon iconView_ stays null, and layout moves the name up into its place.
  if (viewModel_->appIcon()) {
    iconView_ = AppKit::NSImageView::withImage(viewModel_->appIcon());
    // Drawn resizable: stretched to its frame.
    iconView_->setImageScaling(AppKit::NSImageScaling::scaleAxesIndependently);
    addSubview(iconView_);
  }
  nameLabel_ = AppKit::NSTextField::labelWithString(viewModel_->appName());
  nameLabel_->setFont(AppKit::NSFont::systemFont(kFontSize, AppKit::NSFontWeight::medium));
  nameLabel_->setMaximumNumberOfLines(1);
  nameLabel_->setLineBreakMode(AppKit::NSLineBreakMode::byTruncatingTail);
  addSubview(nameLabel_);

  // The buttons, the grid and the cells share this weak reference; the view holds the model
  // strongly. Each handler locks it for the length of its call.
  std::weak_ptr<GridPlacementViewModel> model = viewModel_;
  closeButton_ = symbolButton("xmark");
  closeButton_->setOnPress([model](AppKit::NSButton& /*button*/) {
    if (auto owned = model.lock()) owned->cancel();
  });
  settingsButton_ = symbolButton("gearshape");
  settingsButton_->setOnPress([model](AppKit::NSButton& /*button*/) {
    if (auto owned = model.lock()) owned->openSettings();
  });
  addSubview(closeButton_);
  addSubview(settingsButton_);

  grid_ = std::make_shared<Grid>(model);
  addSubview(grid_);
  // Tracking is active whether or not the application is, and it follows the visible rectangle,
  // which is why the areas below can be given an empty one.
  auto options = AppKit::NSTrackingAreaOptions::mouseEnteredAndExited() | AppKit::NSTrackingAreaOptions::mouseMoved() |
                 AppKit::NSTrackingAreaOptions::activeAlways() | AppKit::NSTrackingAreaOptions::inVisibleRect();
  for (std::int64_t row = 0; row < kGridSize; ++row) {
    for (std::int64_t col = 0; col < kGridSize; ++col) {
      auto cell = std::make_shared<Cell>(row, col, model);
      cell->setWantsLayer(true);
      cell->layer()->setCornerRadius(kCellCornerRadius);
      // The cell is the area's owner, so the enter, move and exit events go to the cell itself.
      cell->addTrackingArea(std::make_shared<AppKit::NSTrackingArea>(CGRect{}, options, cell));
      grid_->addSubview(cell);
      // Stored row by row: if kGridSize were 4, row 2 and column 1 would give slot 9. The lookup
      // in cell uses the same formula.
      cells_.at(static_cast<std::size_t>(row * kGridSize + col)) = cell;
    }
  }
  std::weak_ptr<GridPlacementView> weak = std::static_pointer_cast<GridPlacementView>(sharedView());
  // The fills are fixed colours that do not follow a change between light and dark by themselves,
  // so the change asks for a layout, which restyles the cells.
  appearanceObservation_ = observeEffectiveAppearance([weak](const auto& /*old*/, const auto& /*now*/) {
    if (auto view = weak.lock()) view->setNeedsLayout(true);
  });
  // Run directly, so the frames, the fills and the first observation are in place before the view
  // is shown.
  layout();
}

std::shared_ptr<GridPlacementView::Cell> GridPlacementView::cell(std::int64_t row, std::int64_t col) const {
  // Out-of-range cells give null; otherwise a column that is too large could land on a cell of the
  // next row.
  if (row < 0 || col < 0 || row >= kGridSize || col >= kGridSize) return nullptr;
  return cells_.at(static_cast<std::size_t>(row * kGridSize + col));
}

bool GridPlacementView::isDark() const {
  auto appearance = effectiveAppearance();
  if (!appearance) return false;
  // Variants of the two appearances are matched to the nearer of them; with no appearance at all
  // the view counts as light.
  auto match = appearance->bestMatchFromAppearancesWithNames(
      {std::string(AppKit::NSAppearanceNameDarkAqua), std::string(AppKit::NSAppearanceNameAqua)});
  return match == std::string(AppKit::NSAppearanceNameDarkAqua);
}

// A cell owns the gap after it. With a pitch of 50, a coordinate of 120 gives 2; -10 gives 0,
// because truncation goes towards zero, and -60 gives -1.
std::int64_t GridPlacementView::cellIndex(double coordinate, double cellExtent) {
  double pitch = cellExtent + kCellSpacing;
  double index = std::trunc(coordinate / pitch);
  // A pitch of zero makes the quotient infinite or NaN, which becomes cell 0. The clamp that
  // follows keeps the conversion to an integer within range.
  if (!std::isfinite(index)) return 0;
  return static_cast<std::int64_t>(std::clamp(index, -kFarthestCell, kFarthestCell));
}

void GridPlacementView::layout() {
  Dispatch::preconditionMainThread("GridPlacementView");
  const auto size = bounds().size;
  const CGFloat headerWidth = std::max<CGFloat>(0, size.width - 2 * kHeaderSideInset);
  CGFloat y = kHeaderTopInset;
  // The header's two layers, both at its top: the icon and name centred,
  // the buttons at its two ends.
  CGFloat stackHeight = 0;
  if (iconView_) {
    iconView_->setFrame({{(size.width - kIconSize) / 2, y}, {kIconSize, kIconSize}});
    stackHeight = kIconSize + kHeaderSpacing;
  }
  nameLabel_->setFrame({{kHeaderSideInset, y + stackHeight}, {headerWidth, kLineHeight}});
  stackHeight += kLineHeight;
  closeButton_->setFrame({{kHeaderSideInset, y}, {kSymbolSize, kSymbolSize}});
  settingsButton_->setFrame({{kHeaderSideInset + headerWidth - kSymbolSize, y}, {kSymbolSize, kSymbolSize}});
  // The grid starts below the taller of the two layers. Without an icon both are 16 high, so y
  // moves on by 16 and the bottom inset.
  y += std::max(stackHeight, kSymbolSize) + kHeaderBottomInset;

  grid_->setFrame(
      {{kGridInset, y},
       {std::max<CGFloat>(0, size.width - 2 * kGridInset), std::max<CGFloat>(0, size.height - y - kGridInset)}});
  // Read after the grid has its new frame, since the cell size is worked out from the grid's
  // bounds.
  const auto cellSize = grid_->cellSize();
  for (const auto& cell : cells_) {
    // The step between cells is the same pitch that cellIndex divides by, so a point maps to the
    // cell drawn there. With cells 46 wide and a spacing of 4, column 2 starts at 100.
    cell->setFrame({{static_cast<CGFloat>(cell->col()) * (cellSize.width + kCellSpacing),
                     static_cast<CGFloat>(cell->row()) * (cellSize.height + kCellSpacing)},
                    cellSize});
  }
  restyle();
}

void GridPlacementView::restyle() {
  // What this block reads from the model is what gets observed: the active flag and the
  // highlighted selection.
  auto apply = [this] {
    setAlphaValue(viewModel_->isActiveScreen() ? 1.0 : kInactiveOpacity);
    auto selection = viewModel_->highlightedSelection();
    const bool white = isDark();
    for (const auto& cell : cells_) {
      bool selected = selection && selection->contains(GridCell{cell->row(), cell->col()});
      cell->setFill(white, selected ? kSelectedCellOpacity : kCellOpacity);
    }
  };
  // One observation at a time: its first change marks the view for the
  // next pass, which restyles it and observes again.
  if (observing_) {
    apply();
    return;
  }
  observing_ = true;
  std::weak_ptr<GridPlacementView> weak = std::static_pointer_cast<GridPlacementView>(sharedView());
  // The change handler runs once and before the new value is in place, so it reads nothing from
  // the model and just asks for a layout.
  Observation::withObservationTracking(apply, [weak] {
    if (auto view = weak.lock()) {
      view->observing_ = false;
      view->setNeedsLayout(true);
    }
  });
}

std::shared_ptr<AppKit::NSView> GridPlacementView::hitTest(Foundation::CGPoint point) {
  // The grid of a screen the user is not working on takes no pointer input.
  if (!viewModel_->isActiveScreen()) return nullptr;
  return NSView::hitTest(point);
}

// While the view is its window's first responder Escape cancels here;
// otherwise it reaches the window as its cancel operation.
void GridPlacementView::keyDown(const AppKit::NSEvent& event) {
  if (event.keyCode == kEscapeKeyCode) {
    // Cancelling may close the window and release this view, so the model is held by a local for
    // the call.
    auto model = viewModel_;
    model->cancel();
    return;
  }
  NSView::keyDown(event);
}

// --- Cells ---------------------------------------------------------------------------

GridPlacementView::Cell::Cell(std::int64_t row, std::int64_t col, std::weak_ptr<GridPlacementViewModel> model)
    : row_(row), col_(col), model_(std::move(model)) {}

void GridPlacementView::Cell::setFill(bool white, Foundation::CGFloat opacity) {
  white_ = white;
  fillOpacity_ = opacity;
  auto colour =
      (white ? AppKit::NSColor::whiteColor() : AppKit::NSColor::blackColor()).colorWithAlphaComponent(opacity);
  // Needs the cell's layer, which build turns on before the first restyle.
  layer()->setBackgroundColor(colour.cgColor());
}

void GridPlacementView::Cell::mouseEntered(const AppKit::NSEvent& /*event*/) {
  if (auto model = model_.lock(); model && model->isActiveScreen()) model->hoverStarted(row_, col_);
}

void GridPlacementView::Cell::mouseMoved(const AppKit::NSEvent& /*event*/) {
  // Repeats the hover start on purpose: an enter event that came while the screen was inactive was
  // ignored, and the next move makes up for it.
  if (auto model = model_.lock(); model && model->isActiveScreen()) model->hoverStarted(row_, col_);
}

void GridPlacementView::Cell::mouseExited(const AppKit::NSEvent& /*event*/) {
  // An exit on a screen that is no longer active is dropped; the controller has ended that hover
  // when it switched screens.
  if (auto model = model_.lock(); model && model->isActiveScreen()) model->hoverEnded(row_, col_);
}

// --- The grid ------------------------------------------------------------------------

GridPlacementView::Grid::Grid(std::weak_ptr<GridPlacementViewModel> model) : model_(std::move(model)) {}

// The gaps are taken off before dividing: four cells with a spacing of 4 in a width of 212 give
// (212 - 12) / 4 = 50. A grid too small for its gaps gives 0, not a negative size.
Foundation::CGSize GridPlacementView::Grid::cellSize() const {
  const auto size = bounds().size;
  const auto cells = static_cast<CGFloat>(kGridSize);
  return {std::max<CGFloat>(0, (size.width - (cells - 1) * kCellSpacing) / cells),
          std::max<CGFloat>(0, (size.height - (cells - 1) * kCellSpacing) / cells)};
}

void GridPlacementView::Grid::mouseDown(const AppKit::NSEvent& event) {
  // A press already starts the drag: its first change is the press itself.
  start_ = convertPointFromView(event.locationInWindow, nullptr);
  // Start and current point are the same here, so a click without movement covers a single cell.
  dragChanged(start_);
}

void GridPlacementView::Grid::mouseDragged(const AppKit::NSEvent& event) {
  // A null view means window coordinates, the space the event's location is given in.
  dragChanged(convertPointFromView(event.locationInWindow, nullptr));
}

void GridPlacementView::Grid::mouseUp(const AppKit::NSEvent& /*event*/) {
  // Owned through the call: the selection may close this view's window.
  if (auto model = model_.lock()) model->endDrag();
}

void GridPlacementView::Grid::dragChanged(Foundation::CGPoint location) {
  auto model = model_.lock();
  if (!model) return;
  const auto size = cellSize();
  // The starting cell is worked out from the kept press point at the present cell size, so it
  // stays right if the grid is resized before the drag starts.
  auto startCol = cellIndex(start_.x, size.width);
  auto startRow = cellIndex(start_.y, size.height);
  auto col = cellIndex(location.x, size.width);
  auto row = cellIndex(location.y, size.height);
  // Just the first change starts a drag; later ones move its far end. The indices may lie outside
  // the grid, below zero too, and are passed to the model as they are.
  if (!model->isDragging()) model->startDrag(startRow, startCol);
  model->updateDrag(row, col);
}

}  // namespace tolvane::PortalWindows
