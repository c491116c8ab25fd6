#pragma once

#include <memory>
#include <string>

#include "AppKit/NSImage.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane {

// The placement grid over another application's window: shows the grid,
// lets the user pick cells and places the window itself; `show` ends when
// the grid is dismissed. The grid itself comes with the portal windows,
// which install theirs at start; until then the process's controller is a
// placeholder that logs
// "GridPlacementController.show(axWindow:windowRect:appName:appIcon:) not
// available yet" and returns at once. Main actor.
class GridPlacementController {
 public:
  virtual ~GridPlacementController() = default;
  // The rectangle is in top-left coordinates; the icon may be absent.
  virtual Async<void> show(AXUIElement axWindow, Foundation::CGRect windowRect, std::string appName,
                           std::shared_ptr<AppKit::NSImage> appIcon);
  // Takes the grid down, so that a waiting `show` returns normally (the
  // placeholder shows none).
  virtual void dismiss() {}

  // The process's one controller (the placeholder until one is set).
  // Swapped atomically, never destroyed.
  static std::shared_ptr<GridPlacementController> shared();
  static void setShared(std::shared_ptr<GridPlacementController> controller);
};

}  // namespace tolvane
