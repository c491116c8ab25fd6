#pragma once

// The user-notification centre's requests of the world (see
// `WorldRequest.hpp`): authorization and its prompt (answered later), adding
// and removing delivered notifications, the address a process's centre
// hears the world at, and its answers to the will-present question.
// Handlers are in `src/WorldNotificationRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldNotifications.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {

// The process's authorization status, in the platform's numbers.
struct UserNotificationAuthorization {
  static constexpr std::string_view kName = "userNotificationAuthorization";
  using Reply = std::int64_t;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(UserNotificationAuthorization, (), (pid))

// Asks the user while undecided; the reply (whether notifications may show)
// comes once the prompt is answered.
struct RequestUserNotificationAuthorization {
  static constexpr std::string_view kName = "requestUserNotificationAuthorization";
  using Reply = bool;
  pid_t pid = 0;
  std::uint64_t options = 0;
  void handle(World& world, std::function<void(bool)> answer) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(RequestUserNotificationAuthorization, (), (pid, options))

// Delivers a notification of `notification.pid`; the reply is none or the
// centre's error code.
struct AddUserNotification {
  static constexpr std::string_view kName = "addUserNotification";
  using Reply = std::optional<std::int64_t>;
  DeliveredNotification notification;
  Reply handle(World& world) const;
  pid_t callerPid() const { return notification.pid; }
};
BOOST_DESCRIBE_STRUCT(AddUserNotification, (), (notification))

struct RemoveDeliveredUserNotifications {
  static constexpr std::string_view kName = "removeDeliveredUserNotifications";
  using Reply = void;
  pid_t pid = 0;
  std::vector<std::string> identifiers;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(RemoveDeliveredUserNotifications, (), (pid, identifiers))

// The process's centre hears the world (`NotificationCenterEvent`) at
// `callbacks`.
struct ObserveUserNotificationCenter {
  static constexpr std::string_view kName = "observeUserNotificationCenter";
  using Reply = void;
  pid_t pid = 0;
  std::string callbacks;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ObserveUserNotificationCenter, (), (pid, callbacks))

// How the process presents a notification that arrived while it was
// frontmost (the presentation options' bits).
struct UserNotificationPresented {
  static constexpr std::string_view kName = "userNotificationPresented";
  using Reply = void;
  pid_t pid = 0;
  std::string identifier;
  std::uint64_t options = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(UserNotificationPresented, (), (pid, identifier, options))

// Adds every request above to `table`.
void addNotificationRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
