#include <string>

#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/ReleasesHandlers.hpp"

namespace tolvane::AppWindowHandlers {

std::string_view backgroundItemStatusText(ServiceManagement::SMAppServiceStatus status) {
  using ServiceManagement::SMAppServiceStatus;
  switch (status) {
    case SMAppServiceStatus::notRegistered:
      return "notRegistered";
    case SMAppServiceStatus::enabled:
      return "enabled";
    case SMAppServiceStatus::requiresApproval:
      return "requiresApproval";
    default:
      return "notFound";
  }
}

Async<ReleasesGetUpdaterBackgroundItemStatusHandler::Output> ReleasesGetUpdaterBackgroundItemStatusHandler::handle(
    IPCComponent /*source*/) {
  auto installed = services();
  auto bundle = installed.bundleURL();
  const bool replaceable = bundle && installed.isBundleReplaceable(*bundle);
  auto manager = installed.serviceManagement;
  auto agent = manager ? ServiceManagement::SMAppService::agent("Updater.plist", manager)
                       : ServiceManagement::SMAppService::agent("Updater.plist");
  auto daemon = manager ? ServiceManagement::SMAppService::daemon("Updater-Daemon.plist", manager)
                        : ServiceManagement::SMAppService::daemon("Updater-Daemon.plist");
  // Read only: nothing is registered here.
  Output output;
  output.bundleReplaceable = replaceable;
  output.agentStatus = std::string(backgroundItemStatusText(agent.status()));
  output.daemonStatus = std::string(backgroundItemStatusText(daemon.status()));
  co_return output;
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceReleasesHandlers(RequestHandlerSlots& slots) {
  return slots.replace<AppWindowHandlers::ReleasesGetUpdaterBackgroundItemStatusHandler>()
      .replace<AppWindowHandlers::ReleasesPerformInstallUpdateHandler>();
}

}  // namespace tolvane
