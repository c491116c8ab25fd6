#pragma once

#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// "windowManagement.showGridPlacement": opens the placement grid for the
// focused window of the application the user was in, and stays pending
// while the grid is up. Main actor.
struct WindowManagementShowGridPlacementHandler {
  static constexpr std::string_view method = "windowManagement.showGridPlacement";
  using Output = void;
  static Async<void> handle(IPCComponent source);
  // Finds the window, its rectangle and its application's name and icon,
  // and awaits the controller's `show`.
  static Async<void> showGrid();
};

// Puts the handler into its slot.
RequestHandlerSlots& replaceShowGridPlacementHandler(RequestHandlerSlots& slots);

}  // namespace tolvane
