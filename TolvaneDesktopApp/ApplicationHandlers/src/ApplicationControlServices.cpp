#include <atomic>
#include <memory>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

// Never destroyed: pool threads may read it while the process exits.
std::atomic<std::shared_ptr<const ControlServices>>& installedControlServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const ControlServices>>> services;
  return *services;
}

}  // namespace

void setControlServices(ControlServices services) {
  installedControlServices().store(std::make_shared<const ControlServices>(std::move(services)));
}

ControlServices controlServices() {
  auto installed = installedControlServices().load();
  ControlServices services = installed ? *installed : ControlServices{};
  if (!services.continuousClock) services.continuousClock = continuousClock();
  if (!services.suspendingClock) services.suspendingClock = suspendingClock();
  return services;
}

Foundation::URL applicationFileURL(const Foundation::URL& tolvaneAppId) {
  if (tolvaneAppId.isFileURL()) return tolvaneAppId;
  const auto path = tolvaneAppId.path();
  return Foundation::URL::fileURL(path, path.ends_with('/'));
}

RequestHandlerSlots& replaceApplicationControlHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ApplicationsOpenHandler>()
      .replace<ApplicationsHideHandler>()
      .replace<ApplicationsRevealHandler>()
      .replace<ApplicationsQuitAllHandler>()
      .replace<ApplicationsTerminateHandler>()
      .replace<ApplicationsRestartHandler>()
      .replace<ApplicationsUninstallHandler>();
}

}  // namespace tolvane::ApplicationHandlers
