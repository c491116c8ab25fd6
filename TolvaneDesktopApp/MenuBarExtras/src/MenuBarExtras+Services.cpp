/*
 * Keeps one process-wide set of replaceable services and fills its gaps with defaults that call
 * AppKit, the notification manager, the backend client and the page windows. A new set replaces
 * the old one as a whole through an atomic shared pointer. A read copies the current set and
 * completes the copy, so the stored set keeps its gaps and a copy already taken does not see a
 * later replacement. The page-ready default reads the set again when it runs, and so uses the
 * windows installed at that moment.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"

#include <atomic>
#include <optional>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManager.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::MenuBarExtras {

namespace {

// The slot starts with an empty set rather than a null pointer, so services() can dereference what
// it loads even before the first setServices. It is never destroyed, which keeps it usable by code
// that runs at exit.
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
          // Only the error is passed on, and an empty one means success. It is raised after the
          // await, so that a failure reaches the awaiting caller and not the workspace's callback.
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

// The notification centre's delegate reads and asks (main actor).
Async<IPCClientMetadata::SystemPermissionStatus> menuBarExtrasNotificationAuthorizationStatus() {
  auto reading = UserNotificationManager::shared()->authorizationStatus();
  co_return co_await std::move(reading);
}
Async<bool> menuBarExtrasRequestNotificationPermission() {
  auto asking = UserNotificationManager::shared()->requestPermission();
  co_return co_await std::move(asking);
}

void menuBarExtrasActivateApplication() {
  if (auto application = AppKit::NSApplication::shared()) application->activate(true);
}

// The window's page through its web host; a window that hosts no page is
// none.
Async<bool> menuBarExtrasWaitUntilPageReady(FrontendIdentifier page, Duration limit) {
  // The set holds the windows weakly, so a controller that is already gone gives false, as do a
  // missing window and a host without a view controller.
  auto controller = services().windows.lock();
  if (!controller) co_return false;
  auto host = std::dynamic_pointer_cast<NSWindow::WebHost>(controller->window(page));
  if (!host) co_return false;
  auto viewController = host->webViewController();
  if (!viewController) co_return false;
  auto loading = viewController->loadIfNeeded(WebView::LoadState::ready, limit);
  co_return co_await std::move(loading);
}

}  // namespace

void setServices(Services services) {
  installedMenuBarExtrasServices().store(std::make_shared<const Services>(std::move(services)));
}

// The hotkeys and windows members get no default here: their users check them and throw or answer
// false.
Services services() {
  // A copy by value, because the loaded object is const and may be shared with other readers.
  auto services = *installedMenuBarExtrasServices().load();
  if (!services.clock) services.clock = continuousClock();
  if (!services.openURL) services.openURL = menuBarExtrasOpenURL;
  if (!services.notificationAuthorizationStatus) {
    services.notificationAuthorizationStatus = menuBarExtrasNotificationAuthorizationStatus;
  }
  if (!services.requestNotificationPermission) {
    services.requestNotificationPermission = menuBarExtrasRequestNotificationPermission;
  }
  if (!services.activateApplication) services.activateApplication = menuBarExtrasActivateApplication;
  if (!services.waitUntilPageReady) services.waitUntilPageReady = menuBarExtrasWaitUntilPageReady;
  if (!services.sendPermissionsSnapshot) services.sendPermissionsSnapshot = menuBarExtrasSendPermissionsSnapshot;
  return services;
}

}  // namespace tolvane::MenuBarExtras
