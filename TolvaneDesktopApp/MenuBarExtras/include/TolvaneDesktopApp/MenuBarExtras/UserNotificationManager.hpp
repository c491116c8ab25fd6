#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManagerInterface.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+SystemPermission.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "UserNotifications/UNUserNotificationCenter.hpp"

namespace tolvane {

// The delegate of the process's user-notification centre: posts the pages'
// and the backend's notifications, reads and asks for their authorization,
// and carries a click on one to the page of its target window. No state of
// its own: the notifications live in the centre, keyed by the caller's id.
// One shared instance for the process's life. Its operations run on the
// main actor; the two delegate operations may be called on any thread and
// each starts a main-actor task that calls its completion once, at its end.
class UserNotificationManager final : public UserNotificationManagerInterface,
                                      public UserNotifications::UNUserNotificationCenterDelegate {
 public:
  // How long a click's target page may take to become ready.
  static constexpr Duration kTargetReadyLimit = std::chrono::seconds(30);

  static const std::shared_ptr<UserNotificationManager>& shared();

  // The centre's authorization as a permission status: authorized and
  // provisional are granted, ephemeral and any later status restricted.
  static IPCClientMetadata::SystemPermissionStatus status(UserNotifications::UNAuthorizationStatus status);

  Async<IPCClientMetadata::SystemPermissionStatus> authorizationStatus();
  // Asks once (alert and sound) while undecided; otherwise whether granted.
  Async<bool> requestPermission();
  // Posts the notification, or (not granted) logs "Skipping notification
  // because authorization is not granted" and returns; the centre's error
  // is thrown.
  Async<void> show(std::string id, std::string title, std::string body,
                   std::optional<FrontendIdentifier> targetWindowId);
  Async<void> handleClick(std::string id, std::optional<FrontendIdentifier> targetWindowId);
  Async<void> handleResponse(UserNotifications::UNNotificationResponse response);

  // UserNotificationManagerInterface: an empty or unknown target is none.
  void becomeNotificationCenterDelegate() override;
  Async<void> handleClick(std::string id, std::string targetWindowId) override;

  // UNUserNotificationCenterDelegate.
  void userNotificationCenterWillPresentNotification(
      UserNotifications::UNUserNotificationCenter& center, const UserNotifications::UNNotification& notification,
      std::function<void(UserNotifications::UNNotificationPresentationOptions)> completion) override;
  void userNotificationCenterDidReceiveNotificationResponse(UserNotifications::UNUserNotificationCenter& center,
                                                            const UserNotifications::UNNotificationResponse& response,
                                                            std::function<void()> completion) override;
};

// "systemNotifications.show": posts a notification through the shared
// manager, on the main actor; its error fails the request.
struct SystemNotificationsShowHandler {
  struct Input {
    std::string id;
    std::string title;
    std::string body;
    // Absent or null: no target.
    std::optional<FrontendIdentifier> targetWindowId;
  };
  using Output = void;
  static constexpr std::string_view method = "systemNotifications.show";
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemNotificationsShowHandler::Input, (), (id, title, body, targetWindowId))

// "systemNotifications.dismiss": removes the delivered notifications with
// the id, on the main actor; an unknown id is no error.
struct SystemNotificationsDismissHandler {
  struct Input {
    std::string id;
  };
  using Output = void;
  static constexpr std::string_view method = "systemNotifications.dismiss";
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemNotificationsDismissHandler::Input, (), (id))

}  // namespace tolvane
