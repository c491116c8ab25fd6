/*
 * Passes four menu bar requests on to the menu bar service. Each handler looks the service up,
 * moves the input's fields into a single service call and awaits it, so a request finishes after
 * the service's work has finished.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraHandlers.hpp"

#include <memory>
#include <utility>

#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraService.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"

namespace tolvane {

namespace {

// Asks the installed services table on every call, so a replacement installed there takes effect
// with the next request.
std::shared_ptr<MenuBarExtraService> menuBarExtraService() {
  return MenuBarExtras::menuBarExtraServices().menuBarExtraService();
}

}  // namespace

Async<void> MenuBarUpdateItemHandler::handle(Input input, IPCComponent /*source*/) {
  auto service = menuBarExtraService();
  auto model = std::make_shared<const MenuBarStatusItem>(std::move(input.statusItem));
  // An absent supportsPrimaryAction counts as false.
  auto updating = service->updateItem(std::move(input.itemId), std::move(model), input.isLoading,
                                      input.supportsPrimaryAction.value_or(false));
  co_await std::move(updating);
}

Async<void> MenuBarHideItemHandler::handle(Input input, IPCComponent /*source*/) {
  auto service = menuBarExtraService();
  auto hiding = service->hideItem(std::move(input.itemId));
  co_await std::move(hiding);
}

Async<void> MenuBarShowErrorHandler::handle(Input input, IPCComponent /*source*/) {
  auto service = menuBarExtraService();
  auto showing = service->showError(std::move(input.itemId), std::move(input.itemName), std::move(input.errorMessage));
  co_await std::move(showing);
}

Async<void> MenuBarRemoveItemHandler::handle(Input input, IPCComponent /*source*/) {
  auto service = menuBarExtraService();
  auto removing = service->removeItem(std::move(input.itemId));
  co_await std::move(removing);
}

}  // namespace tolvane
