#pragma once

#include <functional>
#include <memory>

#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+SystemPermission.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {
class Hotkeys;
}

namespace tolvane::MenuBarExtras {

// What the hotkey, notification and permission handlers and the
// permissions monitor reach of the application. An empty function is the
// program's own. Swapped whole and atomically (never destroyed: requests
// may still run on pool threads at exit); read once per use, any thread.
struct Services {
  // The application object's hotkey registry; none (or an empty function)
  // while there is none, which fails the hotkey requests that need it.
  std::function<std::shared_ptr<Hotkeys>()> hotkeys;
  // The window controller (the application delegate owns it): the
  // launcher, the page windows and their opening. Without one there are no
  // windows.
  std::weak_ptr<WindowControllerInterface> windows;
  // Copies the launcher's shortcut onto the status menu's "Open " entry
  // (`StatusBar::updateStatusBarShortcut`); none: there is no status item.
  std::function<void()> updateStatusBarShortcut;
  // The continuous clock of the 30 s waits and of the snapshot's back-off.
  std::shared_ptr<const Clock> clock;
  // Opens a URL with the workspace's default open configuration and waits
  // for its completion; throws the workspace's error.
  std::function<Async<void>(Foundation::URL)> openURL;
  // The notifications permission on the main actor: the centre's
  // authorization, and asking for it (true when notifications may show);
  // the program's own are the shared `UserNotificationManager`'s.
  std::function<Async<IPCClientMetadata::SystemPermissionStatus>()> notificationAuthorizationStatus;
  std::function<Async<bool>()> requestNotificationPermission;
  // Brings the application to the front, ignoring other applications. Main
  // actor.
  std::function<void()> activateApplication;
  // Waits until the page of `page`'s open window is ready, loading it when
  // needed, for at most `limit`: false when there is no such window or it
  // was not ready in time (the program's own: the window's web view
  // controller's `loadIfNeeded`). Main actor.
  std::function<Async<bool>(FrontendIdentifier page, Duration limit)> waitUntilPageReady;
  // Sends "permissions.notifyPermissionsSnapshot" to the backend.
  std::function<Async<void>(PermissionsSnapshotRequestInput)> sendPermissionsSnapshot;
};

void setServices(Services services);
// The installed services with the program's own in every empty function.
Services services();

}  // namespace tolvane::MenuBarExtras
