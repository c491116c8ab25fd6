#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSImage.hpp"
#include "Observation/ObservationRegistrar.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridSelection.hpp"

namespace tolvane::PortalWindows {

// The placement grid's state for one screen: turns hover and drag input
// into the rectangle to preview and the selection to place. Observable:
// a reading view hears each assignment of a cell, and of a Boolean only
// when its value changes. Main actor.
class GridPlacementViewModel {
 public:
  // Set once by the creator; called synchronously from the operations.
  struct Callbacks {
    std::function<void(GridSelection)> onSelection;
    std::function<void(std::optional<GridSelection>)> onHover;
    std::function<void()> onCancel;
    std::function<void()> onOpenSettings;
  };

  GridPlacementViewModel(bool isActiveScreen, std::string appName, std::shared_ptr<AppKit::NSImage> appIcon,
                         Callbacks callbacks);

  bool isActiveScreen() const;
  void setIsActiveScreen(bool active);
  const std::string& appName() const { return appName_; }
  const std::shared_ptr<AppKit::NSImage>& appIcon() const { return appIcon_; }
  std::optional<GridCell> startCell() const;
  std::optional<GridCell> currentCell() const;
  std::optional<GridCell> hoveredCell() const;
  bool isDragging() const;

  // Both ends of a drag, ordered; nothing until both are known.
  std::optional<GridSelection> dragSelection() const;
  // What the cells shade: the drag while one runs, else the hovered cell.
  std::optional<GridSelection> highlightedSelection() const;

  // The pointer is over a cell (on entering and on each move inside it),
  // or left it. Hover is never clamped.
  void hoverStarted(std::int64_t row, std::int64_t col);
  void hoverEnded(std::int64_t row, std::int64_t col);
  // A drag over the grid; its cells are clamped to the grid.
  void startDrag(std::int64_t row, std::int64_t col);
  void updateDrag(std::int64_t row, std::int64_t col);
  void endDrag();
  // The user gave up: everything is cleared, the preview first.
  void cancel();
  void openSettings() const;

  // The registrar that views observe through.
  const Observation::ObservationRegistrar& registrar() const { return registrar_; }

 private:
  void setCell(std::optional<GridCell>& cell, std::string_view keyPath, std::optional<GridCell> value);
  void setFlag(bool& flag, std::string_view keyPath, bool value);
  void hover(std::optional<GridSelection> selection) const;

  Observation::ObservationRegistrar registrar_;
  bool isActiveScreen_;
  std::string appName_;
  std::shared_ptr<AppKit::NSImage> appIcon_;
  Callbacks callbacks_;
  std::optional<GridCell> startCell_;
  std::optional<GridCell> currentCell_;
  std::optional<GridCell> hoveredCell_;
  bool isDragging_ = false;
};

}  // namespace tolvane::PortalWindows
