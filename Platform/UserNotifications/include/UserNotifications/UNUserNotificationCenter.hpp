#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Error.hpp"

namespace UserNotifications {

// NOLINTBEGIN(readability-identifier-naming): the platform's names

// The centre's authorization statuses, by the platform's numbers; a number
// a later system adds is kept as it is.
using UNAuthorizationStatus = std::int64_t;
inline constexpr UNAuthorizationStatus UNAuthorizationStatusNotDetermined = 0;
inline constexpr UNAuthorizationStatus UNAuthorizationStatusDenied = 1;
inline constexpr UNAuthorizationStatus UNAuthorizationStatusAuthorized = 2;
inline constexpr UNAuthorizationStatus UNAuthorizationStatusProvisional = 3;
inline constexpr UNAuthorizationStatus UNAuthorizationStatusEphemeral = 4;

// What an authorization request asks for (bits, the platform's numbers).
using UNAuthorizationOptions = std::uint64_t;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionBadge = 1U << 0U;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionSound = 1U << 1U;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionAlert = 1U << 2U;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionProvisional = 1U << 6U;

// How a notification that arrives while its application is frontmost is
// presented (bits, the platform's numbers); none: not at all.
using UNNotificationPresentationOptions = std::uint64_t;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionBadge = 1U << 0U;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionSound = 1U << 1U;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionList = 1U << 3U;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionBanner = 1U << 4U;

// The centre's error domain and the code of a notification the user does
// not allow.
inline constexpr const char* UNErrorDomain = "UNErrorDomain";
inline constexpr std::int64_t UNErrorCodeNotificationsNotAllowed = 1;

// The actions of a response: the user clicked the notification itself, or
// closed it.
inline constexpr const char* UNNotificationDefaultActionIdentifier = "com.apple.UNNotificationDefaultActionIdentifier";
inline constexpr const char* UNNotificationDismissActionIdentifier = "com.apple.UNNotificationDismissActionIdentifier";

// NOLINTEND(readability-identifier-naming)

// A notification's user info: property-list values under text keys.
using UNUserInfo = std::map<std::string, CoreFoundation::PropertyList>;

// A sound a notification plays; the default one has no name of its own.
struct UNNotificationSound {
  std::string name;
  static UNNotificationSound defaultSound() { return {}; }
  bool operator==(const UNNotificationSound&) const = default;
};

// What a notification shows and carries (`UNMutableNotificationContent`
// while it is built).
struct UNNotificationContent {
  std::string title;
  std::string body;
  std::optional<UNNotificationSound> sound;
  UNUserInfo userInfo;
  bool operator==(const UNNotificationContent&) const = default;
};
using UNMutableNotificationContent = UNNotificationContent;

// A notification to deliver: delivered at once (the application uses no
// triggers).
struct UNNotificationRequest {
  std::string identifier;
  UNNotificationContent content;
  static UNNotificationRequest requestWithIdentifier(std::string identifier, UNNotificationContent content) {
    return {std::move(identifier), std::move(content)};
  }
  bool operator==(const UNNotificationRequest&) const = default;
};

struct UNNotification {
  UNNotificationRequest request;
  bool operator==(const UNNotification&) const = default;
};

// The user's answer to a delivered notification.
struct UNNotificationResponse {
  UNNotification notification;
  std::string actionIdentifier;
  bool operator==(const UNNotificationResponse&) const = default;
};

struct UNNotificationSettings {
  UNAuthorizationStatus authorizationStatus = UNAuthorizationStatusNotDetermined;
};

class UNUserNotificationCenter;

// The centre's delegate. Each operation's completion is to be called
// exactly once; the centre calls them on a thread of its choice.
class UNUserNotificationCenterDelegate {
 public:
  virtual ~UNUserNotificationCenterDelegate() = default;
  // A notification arrives while the application is frontmost: how to show it.
  virtual void userNotificationCenterWillPresentNotification(
      UNUserNotificationCenter& center, const UNNotification& notification,
      std::function<void(UNNotificationPresentationOptions)> completion) = 0;
  // The user acted on a delivered notification.
  virtual void userNotificationCenterDidReceiveNotificationResponse(UNUserNotificationCenter& center,
                                                                    const UNNotificationResponse& response,
                                                                    std::function<void()> completion) = 0;
};

// The seam behind the centre; the simulated desktop answers from its world
// for its process. Any thread; every completion runs once, never inside
// the call.
class UserNotificationsService {
 public:
  virtual ~UserNotificationsService() = default;
  virtual UNAuthorizationStatus authorizationStatus() const = 0;
  // Prompts when it was never decided; `completion` gets whether
  // notifications may show, or the error that stopped the request.
  virtual void requestAuthorization(UNAuthorizationOptions options,
                                    std::function<void(bool granted, Foundation::AnyError error)> completion) const = 0;
  // Delivers the request; `completion` gets none or the centre's error.
  virtual void add(const UNNotificationRequest& request,
                   std::function<void(Foundation::AnyError error)> completion) const = 0;
  virtual void removeDeliveredNotifications(const std::vector<std::string>& identifiers) const = 0;
};

// Installs the service behind the centre; swapped atomically, never
// destroyed.
void installUserNotificationsService(std::shared_ptr<const UserNotificationsService> service);

// The process's notification centre. Without a service this machine has
// none: notifications are denied, a request answers false and an add fails
// with `UNErrorCodeNotificationsNotAllowed`, on the shared pool. Any thread.
class UNUserNotificationCenter {
 public:
  UNUserNotificationCenter() = default;
  UNUserNotificationCenter(const UNUserNotificationCenter&) = delete;
  UNUserNotificationCenter& operator=(const UNUserNotificationCenter&) = delete;

  // The one centre of the process, never destroyed.
  static UNUserNotificationCenter& currentNotificationCenter();

  // Held weakly, as the platform holds its delegate.
  void setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate);
  std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;

  void getNotificationSettingsWithCompletionHandler(std::function<void(UNNotificationSettings)> completion) const;
  void requestAuthorizationWithOptions(UNAuthorizationOptions options,
                                       std::function<void(bool granted, Foundation::AnyError error)> completion) const;
  void addNotificationRequest(const UNNotificationRequest& request,
                              std::function<void(Foundation::AnyError error)> completion) const;
  void removeDeliveredNotificationsWithIdentifiers(const std::vector<std::string>& identifiers) const;

  // --- The system's side: what the service calls ----------------------------
  // Hands the user's response to the delegate; `done` runs once the
  // delegate called its completion, or at once without a delegate.
  void deliverResponse(const UNNotificationResponse& response, std::function<void()> done);
  // Asks the delegate how to present a notification while the application
  // is frontmost; without a delegate it is not presented (none).
  void askWillPresent(const UNNotification& notification,
                      std::function<void(UNNotificationPresentationOptions)> answer);

 private:
  mutable std::mutex mutex_;  // a leaf
  std::weak_ptr<UNUserNotificationCenterDelegate> delegate_;
};

}  // namespace UserNotifications
