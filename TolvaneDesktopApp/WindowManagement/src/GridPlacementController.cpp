#include "TolvaneDesktopApp/WindowManagement/GridPlacementController.hpp"

#include <atomic>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

std::atomic<std::shared_ptr<GridPlacementController>>& gridController() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<GridPlacementController>>> slot(
      std::make_shared<GridPlacementController>());
  return *slot;
}

}  // namespace

Async<void> GridPlacementController::show(AXUIElement /*axWindow*/, Foundation::CGRect /*windowRect*/,
                                          std::string /*appName*/, std::shared_ptr<AppKit::NSImage> /*appIcon*/) {
  Log::logger::info(Log::Domains::App{},
                    "GridPlacementController.show(axWindow:windowRect:appName:appIcon:) not available yet");
  co_return;
}

std::shared_ptr<GridPlacementController> GridPlacementController::shared() { return gridController().load(); }

void GridPlacementController::setShared(std::shared_ptr<GridPlacementController> controller) {
  gridController().store(controller ? std::move(controller) : std::make_shared<GridPlacementController>());
}

}  // namespace tolvane
