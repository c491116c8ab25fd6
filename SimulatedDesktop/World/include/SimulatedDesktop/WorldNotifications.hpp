#pragma once

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldTimers.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {

class World;

// The user-notification centre's authorization statuses, by the platform's
// numbers, and their names in seeds ("notDetermined", "denied",
// "authorized", "provisional", "ephemeral").
inline constexpr std::int64_t kNotificationsNotDetermined = 0;
inline constexpr std::int64_t kNotificationsDenied = 1;
inline constexpr std::int64_t kNotificationsAuthorized = 2;
inline constexpr std::int64_t kNotificationsProvisional = 3;
inline constexpr std::int64_t kNotificationsEphemeral = 4;
std::optional<std::int64_t> notificationAuthorizationFromName(std::string_view name);

// The action identifiers of the two responses the world sends.
inline constexpr std::string_view kNotificationDefaultAction = "com.apple.UNNotificationDefaultActionIdentifier";
inline constexpr std::string_view kNotificationDismissAction = "com.apple.UNNotificationDismissActionIdentifier";
// The centre's error domain's code for a notification the user does not allow.
inline constexpr std::int64_t kNotificationsNotAllowedCode = 1;

// A notification a process posted, as the centre holds it.
struct DeliveredNotification {
  pid_t pid = 0;
  std::string identifier;
  std::string title;
  std::string body;
  bool sound = false;
  CoreFoundation::PropertyList::Dictionary userInfo;
  bool operator==(const DeliveredNotification&) const = default;
};
BOOST_DESCRIBE_STRUCT(DeliveredNotification, (), (pid, identifier, title, body, sound, userInfo))

// What the world tells a process's notification centre (at the address it
// observes with): the user's response to one of its notifications
// ("response", with the action), or the question how to present one that
// arrives while the process is frontmost ("willPresent", no action).
struct NotificationCenterEvent {
  static constexpr std::string_view kName = "notificationCenterEvent";
  std::string event;
  std::string actionIdentifier;
  DeliveredNotification notification;
  bool operator==(const NotificationCenterEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(NotificationCenterEvent, (), (event, actionIdentifier, notification))

// The world's user-notification centre (`WorldNotifications`): per process
// an authorization status (never decided at first), and the notifications
// delivered, in order. A request prompts only while undecided, answered by
// the next scripted answer, else by the permissions' policy (allow unless
// set), after its delay: authorized or denied. An add is refused with the
// not-allowed code unless authorized, provisional or ephemeral, or with a
// scripted failure's code; an add under an identifier the process used
// already replaces that notification. While the posting process is
// frontmost the world asks its centre how to present the notification.
// Clicking or dismissing a delivered notification (the steps
// `clickNotification`, `dismissNotification`) removes it and sends the
// response to its process. Journaled with identifiers and lengths only,
// never a title, body or user info: "notificationAuthorizationChanged"
// (status), "notificationPrompt", "notificationDelivered" (id,
// titleLength, bodyLength), "notificationAddFailed" (id, code),
// "notificationRemoved", "notificationClicked", "notificationDismissed"
// (id), "notificationPresented" (id, options). Part of the `World`, on its
// queue; reached through `World::notifications`.
class WorldNotifications {
 public:
  explicit WorldNotifications(World& world);
  ~WorldNotifications();
  WorldNotifications(const WorldNotifications&) = delete;
  WorldNotifications& operator=(const WorldNotifications&) = delete;

  // Controls: the user's choice in the settings (any number is kept).
  void setAuthorization(pid_t pid, std::int64_t status);
  // Answers the next prompt (before the policy).
  void scriptAnswer(PermissionAnswer answer);
  // The next add of `pid` fails with `code`.
  void failNextAdd(pid_t pid, std::int64_t code);

  std::int64_t authorization(pid_t pid) const;
  // Asks the user while undecided; `decided` runs on the world's queue with
  // whether notifications may show, after the answer's delay (at once when
  // there is nothing to ask).
  void request(pid_t pid, std::function<void(bool granted)> decided);
  // Delivers a notification of `notification.pid`; none, or the error code.
  std::optional<std::int64_t> add(DeliveredNotification notification);
  // Removes the process's delivered notifications with these identifiers;
  // an unknown one is no error.
  void removeDelivered(pid_t pid, const std::vector<std::string>& identifiers);
  // The address the process's centre hears the world at (the latest one).
  void observe(pid_t pid, std::string address);
  // The process answered how it presents a notification.
  void presented(pid_t pid, const std::string& identifier, std::uint64_t options);

  // The user clicks or closes the latest delivered notification with this
  // identifier (of any process): false when there is none.
  bool click(const std::string& identifier);
  bool dismiss(const std::string& identifier);

  bool hasDelivered(const std::string& identifier) const;
  // The delivered notifications of a process, in order.
  std::vector<DeliveredNotification> delivered(pid_t pid) const;
  std::size_t prompts() const { return prompts_; }

 private:
  bool respond(const std::string& identifier, std::string_view action);
  void send(pid_t pid, NotificationCenterEvent event) const;

  World& world_;
  // Everything below: on the world's queue.
  std::map<pid_t, std::int64_t> statuses_;
  std::deque<PermissionAnswer> scripted_;
  std::map<pid_t, std::int64_t> failures_;
  std::vector<DeliveredNotification> delivered_;
  std::map<pid_t, std::string> observers_;
  std::size_t prompts_ = 0;
  WorldTimers timers_;
};

}  // namespace SimulatedDesktop
