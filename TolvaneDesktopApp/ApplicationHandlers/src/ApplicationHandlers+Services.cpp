#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationHandlers+Services.hpp"

#include <atomic>
#include <chrono>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

using namespace std::chrono_literals;

// Never destroyed: requests may still run on pool threads at exit.
std::atomic<std::shared_ptr<const Services>>& installedApplicationHandlerServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Services>>> slot(
      std::make_shared<const Services>());
  return *slot;
}

std::optional<AppKit::NSRunningApplication> applicationServicesMenuBarOwner() {
  return AppKit::NSWorkspace::shared().menuBarOwningApplication();
}

void applicationServicesActivate(const AppKit::NSRunningApplication& application) { application.activate(); }

void applicationServicesVirtualize(const Keyboard::Shortcut& shortcut,
                                   const std::optional<AppKit::NSRunningApplication>& application) {
  shortcut.virtualize(application);
}

}  // namespace

void setServices(Services services) {
  installedApplicationHandlerServices().store(std::make_shared<const Services>(std::move(services)));
}

Services services() {
  auto services = *installedApplicationHandlerServices().load();
  if (!services.clock) services.clock = continuousClock();
  if (!services.previousFrontmostEntityExcludingMainWindow) {
    services.previousFrontmostEntityExcludingMainWindow = NSWorkspace::previousFrontmostEntityExcludingMainWindow;
  }
  if (!services.previousFrontmostEntityExcludingOwnWindows) {
    services.previousFrontmostEntityExcludingOwnWindows = NSWorkspace::previousFrontmostEntityExcludingOwnWindows;
  }
  if (!services.menuBarOwningApplication) services.menuBarOwningApplication = applicationServicesMenuBarOwner;
  if (!services.activate) services.activate = applicationServicesActivate;
  if (!services.activateSelf) {
    services.activateSelf = [clock = services.clock]() { return NSApplication::activate(1s, 100ms, clock); };
  }
  if (!services.virtualize) services.virtualize = applicationServicesVirtualize;
  return services;
}

}  // namespace tolvane::ApplicationHandlers
