#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

std::atomic<std::shared_ptr<const Services>>& installedWindowHandlerServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Services>>> slot(
      std::make_shared<const Services>());
  return *slot;
}

void windowHandlerServicesActivate(const AppKit::NSRunningApplication& application) { application.activate(); }

Async<void> windowHandlerServicesOpenMainAtRoute(GeneralOpenTolvaneMainAtRouteRequestInput input) {
  auto sending = IPCClient{}.frontend.general.openTolvaneMainAtRoute(IPCComponent::frontend(FrontendIdentifier::main),
                                                                     std::move(input));
  co_await std::move(sending);
}

Async<void> windowHandlerServicesActivateApplication() {
  auto activating = NSApplication::activate(std::chrono::seconds(1), std::chrono::milliseconds(100));
  co_await std::move(activating);
}

Async<void> windowHandlerServicesUpdateWindowAppearance(FrontendIdentifier page,
                                                        GeneralUpdateWindowAppearanceRequestInput input) {
  auto sending = IPCClient{}.frontend.general.updateWindowAppearance(IPCComponent::frontend(page), input);
  co_await std::move(sending);
}

Async<void> windowHandlerServicesUpdateKeyboardLayoutSelection(FrontendIdentifier page,
                                                               Keyboard::Layout::Selection selection) {
  auto sending =
      IPCClient{}.frontend.general.updateKeyboardLayoutSelection(IPCComponent::frontend(page), std::move(selection));
  co_await std::move(sending);
}

Async<void> windowHandlerServicesFrontmostAppUpdate(FrontendIdentifier page,
                                                    GeneralFrontmostAppUpdateRequestInput input) {
  auto sending = IPCClient{}.frontend.general.frontmostAppUpdate(IPCComponent::frontend(page), std::move(input));
  co_await std::move(sending);
}

Async<void> windowHandlerServicesMenuBarOwningAppUpdate(FrontendIdentifier page,
                                                        GeneralMenuBarOwningAppUpdateRequestInput input) {
  auto sending = IPCClient{}.frontend.general.menuBarOwningAppUpdate(IPCComponent::frontend(page), std::move(input));
  co_await std::move(sending);
}

}  // namespace

void setServices(Services services) {
  installedWindowHandlerServices().store(std::make_shared<const Services>(std::move(services)));
}

Services services() {
  auto services = *installedWindowHandlerServices().load();
  if (!services.previousFrontmostEntityExcludingOwnWindows) {
    services.previousFrontmostEntityExcludingOwnWindows = NSWorkspace::previousFrontmostEntityExcludingOwnWindows;
  }
  if (!services.activate) services.activate = windowHandlerServicesActivate;
  if (!services.openMainAtRoute) services.openMainAtRoute = windowHandlerServicesOpenMainAtRoute;
  if (!services.previousFrontmostEntityExcludingMainWindow) {
    services.previousFrontmostEntityExcludingMainWindow = NSWorkspace::previousFrontmostEntityExcludingMainWindow;
  }
  if (!services.activateApplication) services.activateApplication = windowHandlerServicesActivateApplication;
  if (!services.frontmostApplication) {
    services.frontmostApplication = [] { return AppKit::NSWorkspace::shared().frontmostApplication(); };
  }
  if (!services.menuBarOwningApplication) {
    services.menuBarOwningApplication = [] { return AppKit::NSWorkspace::shared().menuBarOwningApplication(); };
  }
  if (!services.keyboardLayoutSelection) services.keyboardLayoutSelection = Keyboard::Layout::Selection::current;
  if (!services.updateWindowAppearance) services.updateWindowAppearance = windowHandlerServicesUpdateWindowAppearance;
  if (!services.updateKeyboardLayoutSelection) {
    services.updateKeyboardLayoutSelection = windowHandlerServicesUpdateKeyboardLayoutSelection;
  }
  if (!services.frontmostAppUpdate) services.frontmostAppUpdate = windowHandlerServicesFrontmostAppUpdate;
  if (!services.menuBarOwningAppUpdate) services.menuBarOwningAppUpdate = windowHandlerServicesMenuBarOwningAppUpdate;
  if (!services.clock) services.clock = continuousClock();
  return services;
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane::NSWorkspace {

std::optional<Entity> previousFrontmostEntityExcludingOwnWindows() {
  MainActor::preconditionIsolated();
  std::vector<std::shared_ptr<AppKit::NSWindow>> own{AppKit::NSApplication::shared()->keyWindow()};
  if (auto windows = AppWindowHandlers::services().windows.lock())
    own.push_back(windows->window(FrontendIdentifier::main));
  return lastFrontmostEntity(own);
}

std::optional<Entity> previousFrontmostEntityExcludingMainWindow() {
  MainActor::preconditionIsolated();
  std::vector<std::shared_ptr<AppKit::NSWindow>> launcher;
  if (auto windows = AppWindowHandlers::services().windows.lock())
    launcher.push_back(windows->window(FrontendIdentifier::main));
  return lastFrontmostEntity(launcher);
}

}  // namespace tolvane::NSWorkspace
