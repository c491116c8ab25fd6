#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"

#include <atomic>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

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

}  // namespace tolvane::NSWorkspace
