#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"

#include <atomic>
#include <optional>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::MenuBarExtras {

namespace {

std::atomic<std::shared_ptr<const Services>>& installedMenuBarExtrasServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Services>>> slot(
      std::make_shared<const Services>());
  return *slot;
}

// The workspace's open with the system's path list, awaited. No time limit:
// the platform's open has none, and only the request that asked waits.
Async<void> menuBarExtrasOpenURL(Foundation::URL url) {
  auto body = [url](Continuation<Foundation::AnyError> continuation) {
    AppKit::NSWorkspace::shared().open(
        url, NSWorkspace::defaultOpenConfiguration(),
        [continuation](std::optional<AppKit::NSRunningApplication>, Foundation::AnyError error) {
          continuation.resume(std::move(error));
        });
  };
  auto waiting = withCheckedContinuation<Foundation::AnyError>("open(_:configuration:)", std::move(body));
  auto error = co_await std::move(waiting);
  if (error) error->raise();
}

Async<void> menuBarExtrasSendPermissionsSnapshot(PermissionsSnapshotRequestInput input) {
  auto sending = IPCClient{}.backend.permissions.notifyPermissionsSnapshot(std::move(input));
  co_await std::move(sending);
}

// Until the notification centre's delegate exists, nothing may be shown: the
// permission was never decided, and asking changes nothing.
Async<IPCClientMetadata::SystemPermissionStatus> menuBarExtrasNotificationAuthorizationStatus() {
  co_return IPCClientMetadata::SystemPermissionStatus::notDetermined;
}
Async<bool> menuBarExtrasRequestNotificationPermission() { co_return false; }

}  // namespace

void setServices(Services services) {
  installedMenuBarExtrasServices().store(std::make_shared<const Services>(std::move(services)));
}

Services services() {
  auto services = *installedMenuBarExtrasServices().load();
  if (!services.clock) services.clock = continuousClock();
  if (!services.openURL) services.openURL = menuBarExtrasOpenURL;
  if (!services.notificationAuthorizationStatus) {
    services.notificationAuthorizationStatus = menuBarExtrasNotificationAuthorizationStatus;
  }
  if (!services.requestNotificationPermission) {
    services.requestNotificationPermission = menuBarExtrasRequestNotificationPermission;
  }
  if (!services.sendPermissionsSnapshot) services.sendPermissionsSnapshot = menuBarExtrasSendPermissionsSnapshot;
  return services;
}

}  // namespace tolvane::MenuBarExtras
