#pragma once

#include <string_view>

#include "ServiceManagement/SMAppService.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::SystemHandlers {

// "system.fixLoginItems": unregisters and registers again, in this order,
// the updater's launch agent ("Updater.plist") always, the application's
// own login item only while it is enabled, and the replacement daemon
// ("Updater-Daemon.plist") unless it was never registered or is not found.
// The first failure ends the request; later items are left alone. Runs on
// the request's executor; keeps no state.
struct SystemFixLoginItemsHandler {
  static constexpr std::string_view method = "system.fixLoginItems";
  using Output = void;
  static Async<void> handle(IPCComponent source);

  static constexpr std::string_view kAgentPlistName = "Updater.plist";
  static constexpr std::string_view kDaemonPlistName = "Updater-Daemon.plist";

  // Unregisters the service (a failure is only a debug record) and
  // registers it; a registration that leaves it waiting for approval opens
  // the Login Items settings and fails with "Approve Tolvane in System
  // Settings > Login Items, then run again"; any other registration error
  // passes unchanged.
  static Async<void> reRegister(const ServiceManagement::SMAppService& service);
};

}  // namespace tolvane::SystemHandlers
