/*
 * Handles the request to show the grid for placing a window: it hops to the main actor, finds the
 * focused window of the previously frontmost application and passes its element, rectangle and
 * title to the shared controller. The checks run from the broadest to the narrowest, and a refusal
 * throws before the controller is reached, so a refused request shows no grid.
 */
#include "TolvaneDesktopApp/WindowManagement/WindowManagementShowGridPlacementHandler.hpp"

#include <optional>
#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/GridPlacementController.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane {

namespace {

using Attr = AXUIElement::Attribute<>;

// Never returns, so the callers may dereference their optionals straight after the check. A
// refusal is an expected outcome and is marked as never submitted.
[[noreturn]] void gridRefusal(const char* text) {
  throw CommonError(Log::Domains::App{}, text, ErrorSubmission::never);
}

}  // namespace

Async<void> WindowManagementShowGridPlacementHandler::handle(IPCComponent /*source*/) {
  auto task = MainActor::startTask([]() -> Async<void> { co_await showGrid(); });
  co_await task.value();
}

Async<void> WindowManagementShowGridPlacementHandler::showGrid() {
  MainActor::preconditionIsolated();
  if (!AXUIElement::isProcessTrusted()) gridRefusal("Accessibility permission is not granted");
  auto entity = WindowManagement::services().previousFrontmostEntityExcludingMainWindow();
  if (!entity) gridRefusal("No active application found");
  auto application = AXUIElement::application(entity->app.processIdentifier);
  std::optional<AXUIElement> window;
  // A failed read leaves the window empty, so it ends in the same refusal as an application
  // without a focused window.
  try {
    window = application.attribute(Attr::focusedWindow());
  } catch (const AXUIElement::Error&) {
  }
  if (!window) gridRefusal("No active window found");
  // Comparing with an engaged optional means that an absent attribute counts as not fullscreen and
  // placement goes on.
  if ((*window)[Attr::isFullscreenWindow()] == std::optional<bool>(true)) {
    gridRefusal("Cannot use grid placement on a fullscreen window");
  }
  // An absent position or size becomes zero here instead of a refusal.
  Foundation::CGRect rect{(*window)[Attr::position()].value_or(Foundation::CGPoint{}),
                          (*window)[Attr::size()].value_or(Foundation::CGSize{})};
  auto name = entity->app.localizedName.value_or("Window");
  // The running application's icon is not modelled: the grid gets none.
  std::shared_ptr<AppKit::NSImage> icon;
  auto controller = GridPlacementController::shared();
  co_await controller->show(*window, rect, std::move(name), std::move(icon));
}

RequestHandlerSlots& replaceShowGridPlacementHandler(RequestHandlerSlots& slots) {
  return slots.replace<WindowManagementShowGridPlacementHandler>();
}

}  // namespace tolvane
