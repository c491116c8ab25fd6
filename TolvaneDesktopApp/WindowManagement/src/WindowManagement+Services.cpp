#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::WindowManagement {

namespace {

// Never destroyed: requests may still run on pool threads at exit.
std::atomic<std::shared_ptr<const Services>>& installedServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Services>>> slot(
      std::make_shared<const Services>());
  return *slot;
}

void servicesActivatePlaceholder(const AppKit::NSRunningApplication& /*application*/) {
  static std::atomic<bool> logged{false};
  if (logged.exchange(true)) return;
  Log::logger::info(Log::Domains::App{}, "NSRunningApplication.activate(options:) not available yet");
}

}  // namespace

void setServices(Services services) {
  installedServices().store(std::make_shared<const Services>(std::move(services)));
}

Services services() {
  auto services = *installedServices().load();
  if (!services.clock) services.clock = continuousClock();
  if (!services.previousFrontmostEntityExcludingMainWindow) {
    services.previousFrontmostEntityExcludingMainWindow = [] {
      auto launcher = workspaceContextServices().pageWindow(FrontendIdentifier::main);
      return NSWorkspace::lastFrontmostEntity(std::vector<std::shared_ptr<AppKit::NSWindow>>{launcher});
    };
  }
  if (!services.activate) services.activate = servicesActivatePlaceholder;
  return services;
}

}  // namespace tolvane::WindowManagement
