#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "AppKit/NSButton.hpp"
#include "AppKit/NSImageView.hpp"
#include "AppKit/NSTextField.hpp"
#include "AppKit/NSView.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridPlacementViewModel.hpp"

namespace tolvane::PortalWindows {

// The placement grid of one screen: a header with the application's icon
// and name between the close and settings buttons, above 6 by 6 rounded
// cells that shade the model's highlighted selection. The view tree is
// laid out by hand from the view's size (the numbers below); it follows the
// model through observation (each observed change marks it for layout,
// and the pass restyles it) and the effective appearance (white cells in
// dark, black in light). Input only while its screen is the active one:
// each cell's tracking area reports hover, a press on the grid and its
// drags report a drag in cells, Escape cancels. Main actor.
class GridPlacementView : public AppKit::NSView {
 public:
  static constexpr Foundation::CGFloat kCellSpacing = 6;
  static constexpr Foundation::CGFloat kCellCornerRadius = 10;
  // The header's insets, left and right, top, bottom; the grid's on its
  // three open sides.
  static constexpr Foundation::CGFloat kHeaderSideInset = 20;
  static constexpr Foundation::CGFloat kHeaderTopInset = 16;
  static constexpr Foundation::CGFloat kHeaderBottomInset = 12;
  static constexpr Foundation::CGFloat kGridInset = 20;
  static constexpr Foundation::CGFloat kIconSize = 48;
  static constexpr Foundation::CGFloat kHeaderSpacing = 6;
  static constexpr double kFontSize = 13;
  static constexpr Foundation::CGFloat kInactiveOpacity = 0.4;
  static constexpr Foundation::CGFloat kSelectedCellOpacity = 0.5;
  static constexpr Foundation::CGFloat kCellOpacity = 0.15;

  // One cell: its tracking area reports hover to the model.
  class Cell;
  // The cells' area: the press and its drags become cells.
  class Grid;

  // `init(viewModel:)`. Made shared: the tree refers back to it weakly.
  static std::shared_ptr<GridPlacementView> make(std::shared_ptr<GridPlacementViewModel> viewModel);
  explicit GridPlacementView(std::shared_ptr<GridPlacementViewModel> viewModel);
  ~GridPlacementView() override;

  std::string className() const override { return "GridPlacementView"; }
  bool isFlipped() const override { return true; }

  const std::shared_ptr<GridPlacementViewModel>& viewModel() const { return viewModel_; }
  // Whether the view draws in the dark scheme (its effective appearance
  // best matches dark aqua).
  bool isDark() const;

  // The parts, for reading.
  const std::shared_ptr<AppKit::NSImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<AppKit::NSTextField>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<AppKit::NSButton>& closeButton() const { return closeButton_; }
  const std::shared_ptr<AppKit::NSButton>& settingsButton() const { return settingsButton_; }
  const std::shared_ptr<Grid>& grid() const { return grid_; }
  std::shared_ptr<Cell> cell(std::int64_t row, std::int64_t col) const;

  // The cell index of a grid coordinate: truncated toward zero over the
  // cell's pitch (the model clamps it to the grid).
  static std::int64_t cellIndex(double coordinate, double cellExtent);

  void layout() override;
  std::shared_ptr<AppKit::NSView> hitTest(Foundation::CGPoint point) override;
  void keyDown(const AppKit::NSEvent& event) override;

 private:
  void build();
  void restyle();

  std::shared_ptr<GridPlacementViewModel> viewModel_;
  std::shared_ptr<AppKit::NSImageView> iconView_;
  std::shared_ptr<AppKit::NSTextField> nameLabel_;
  std::shared_ptr<AppKit::NSButton> closeButton_;
  std::shared_ptr<AppKit::NSButton> settingsButton_;
  std::shared_ptr<Grid> grid_;
  std::array<std::shared_ptr<Cell>, 36> cells_;
  std::shared_ptr<AppKit::NSAppearanceObservation> appearanceObservation_;
  bool observing_ = false;
};

class GridPlacementView::Cell : public AppKit::NSView {
 public:
  Cell(std::int64_t row, std::int64_t col, std::weak_ptr<GridPlacementViewModel> model);
  std::string className() const override { return "GridPlacementView.Cell"; }
  std::int64_t row() const { return row_; }
  std::int64_t col() const { return col_; }
  // The shading now: the fill's opacity and whether it is white.
  Foundation::CGFloat fillOpacity() const { return fillOpacity_; }
  bool isWhite() const { return white_; }
  void setFill(bool white, Foundation::CGFloat opacity);

  void mouseEntered(const AppKit::NSEvent& event) override;
  void mouseMoved(const AppKit::NSEvent& event) override;
  void mouseExited(const AppKit::NSEvent& event) override;

 private:
  std::int64_t row_;
  std::int64_t col_;
  std::weak_ptr<GridPlacementViewModel> model_;
  bool white_ = false;
  Foundation::CGFloat fillOpacity_ = 0;
};

class GridPlacementView::Grid : public AppKit::NSView {
 public:
  explicit Grid(std::weak_ptr<GridPlacementViewModel> model);
  std::string className() const override { return "GridPlacementView.Grid"; }
  bool isFlipped() const override { return true; }
  // The cells' extent for the grid's present size.
  Foundation::CGSize cellSize() const;

  void mouseDown(const AppKit::NSEvent& event) override;
  void mouseDragged(const AppKit::NSEvent& event) override;
  void mouseUp(const AppKit::NSEvent& event) override;

 private:
  void dragChanged(Foundation::CGPoint location);

  std::weak_ptr<GridPlacementViewModel> model_;
  Foundation::CGPoint start_{};
};

}  // namespace tolvane::PortalWindows
