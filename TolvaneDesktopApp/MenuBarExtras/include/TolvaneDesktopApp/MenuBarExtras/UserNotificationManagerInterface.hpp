#pragma once

#include <string>

#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The user-notification centre's delegate (`UserNotificationManager`): one
// shared instance, made with no arguments on first use. Launch makes it the
// delegate of the current notification centre when launching will finish.
// The menu bar extras subsystem implements it; until then a placeholder
// stands in. Main actor only.
class UserNotificationManagerInterface {
 public:
  UserNotificationManagerInterface() = default;
  UserNotificationManagerInterface(const UserNotificationManagerInterface&) = delete;
  UserNotificationManagerInterface& operator=(const UserNotificationManagerInterface&) = delete;
  virtual ~UserNotificationManagerInterface() = default;

  // Makes the shared manager the delegate of the current user-notification
  // centre.
  virtual void becomeNotificationCenterDelegate() = 0;
  // A click on the posted notification `id`: sends
  // "systemNotifications.notificationClicked" {id} to the page of
  // `targetWindowId`; logs "Notification click target window is
  // unavailable" (and sends nothing) when that window is not open, and
  // "Failed to deliver notification click to the frontend" when sending
  // fails.
  virtual Async<void> handleClick(std::string id, std::string targetWindowId) = 0;
};

}  // namespace tolvane
