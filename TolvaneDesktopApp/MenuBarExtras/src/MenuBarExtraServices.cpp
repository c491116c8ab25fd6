/*
 * Holds one process-wide table of replaceable functions that the menu bar code calls to reach the
 * rest of the app. Installing a table stores an immutable copy; reading it makes another copy and
 * fills the empty entries with defaults, which forward to the backend, the frontend, the window
 * service or the shared menu bar service.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"

#include <atomic>
#include <utility>

#include "AppKit/NSStatusItem.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraService.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"

namespace tolvane::MenuBarExtras {

namespace {

// The atomic pointer lets a reader on any thread see either the old table or the new one, never a
// mix. It starts with an empty table, so it can be dereferenced before anything is installed.
std::atomic<std::shared_ptr<const MenuBarExtraServices>>& installedMenuBarExtraServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const MenuBarExtraServices>>> slot(
      std::make_shared<const MenuBarExtraServices>());
  return *slot;
}

Async<void> menuBarExtraMenuWillOpen(MenuBarMenuWillOpenRequestInput input) {
  auto sending = IPCClient{}.backend.menuBar.menuWillOpen(std::move(input));
  co_await std::move(sending);
}
Async<void> menuBarExtraMenuDidClose(MenuBarMenuDidCloseRequestInput input) {
  auto sending = IPCClient{}.backend.menuBar.menuDidClose(std::move(input));
  co_await std::move(sending);
}
Async<void> menuBarExtraItemRemoved(MenuBarItemRemovedRequestInput input) {
  auto sending = IPCClient{}.backend.menuBar.itemRemoved(std::move(input));
  co_await std::move(sending);
}
Async<void> menuBarExtraActionCallback(MenuBarActionCallbackRequestInput input) {
  // The reply's data is not used.
  auto sending = IPCClient{}.backend.menuBar.actionCallback(std::move(input));
  co_await std::move(sending);
}
Async<void> menuBarExtraShowException(MenuBarShowExceptionInMainWindowRequestInput input) {
  auto sending = IPCClient{}.backend.menuBar.showExceptionInMainWindow(std::move(input));
  co_await std::move(sending);
}
Async<RenderImageRequestOutput> menuBarExtraRenderImage(RenderImageRequestInput input) {
  auto sending =
      IPCClient{}.frontend.image.renderImage(IPCComponent::frontend(FrontendIdentifier::main), std::move(input));
  co_return co_await std::move(sending);
}
Async<void> menuBarExtraOpenMainWindow() {
  // The window service is held weakly. If it is gone nothing opens; otherwise the locked pointer
  // keeps it alive until the open call finishes.
  auto windows = services().windows.lock();
  if (!windows) co_return;
  auto opening = windows->open(FrontendIdentifier::main, WindowOpenPayload{});
  co_await std::move(opening);
}

}  // namespace

// Replaces the whole table without merging. Installing only renderImage and later only
// openMainWindow puts renderImage back to its default.
void setMenuBarExtraServices(MenuBarExtraServices services) {
  installedMenuBarExtraServices().store(std::make_shared<const MenuBarExtraServices>(std::move(services)));
}

MenuBarExtraServices menuBarExtraServices() {
  // Defaults go into this copy alone, so the stored table still shows which entries were left
  // empty.
  auto services = *installedMenuBarExtraServices().load();
  if (!services.menuWillOpen) services.menuWillOpen = menuBarExtraMenuWillOpen;
  if (!services.menuDidClose) services.menuDidClose = menuBarExtraMenuDidClose;
  if (!services.itemRemoved) services.itemRemoved = menuBarExtraItemRemoved;
  if (!services.actionCallback) services.actionCallback = menuBarExtraActionCallback;
  if (!services.showExceptionInMainWindow) services.showExceptionInMainWindow = menuBarExtraShowException;
  if (!services.renderImage) services.renderImage = menuBarExtraRenderImage;
  if (!services.openMainWindow) services.openMainWindow = menuBarExtraOpenMainWindow;
  // Does nothing by default, so callers can invoke it without testing for an empty function.
  if (!services.closeMainWindowUnlessKept) services.closeMainWindowUnlessKept = [] {};
  // Stores the function, not its result, so reading the table does not create the service.
  if (!services.menuBarExtraService) services.menuBarExtraService = MenuBarExtraService::shared;
  return services;
}

// userDefaults gets no default in menuBarExtraServices(), so the fallback to the system status
// bar's defaults is made here.
std::shared_ptr<Foundation::NSUserDefaults> menuBarExtraDefaults() {
  if (auto defaults = menuBarExtraServices().userDefaults) return defaults;
  return AppKit::NSStatusBar::system().userDefaults();
}

}  // namespace tolvane::MenuBarExtras
