/*
 * Passes user notification requests on to the world's notifications, one call for each request,
 * with no state or checks of its own.
 */
#include "SimulatedDesktop/WorldNotificationRequests.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

std::int64_t UserNotificationAuthorization::handle(World& world) const {
  return world.notifications().authorization(pid);
}

// The answer may come before this returns, when the status is already decided, or later, once the
// simulated prompt's delay has run out.
void RequestUserNotificationAuthorization::handle(World& world, std::function<void(bool)> answer) const {
  world.notifications().request(pid, std::move(answer));
}

// Null means the notification was added; a value is the error code.
std::optional<std::int64_t> AddUserNotification::handle(World& world) const {
  return world.notifications().add(notification);
}

void RemoveDeliveredUserNotifications::handle(World& world) const {
  world.notifications().removeDelivered(pid, identifiers);
}

void ObserveUserNotificationCenter::handle(World& world) const { world.notifications().observe(pid, callbacks); }

void UserNotificationPresented::handle(World& world) const {
  world.notifications().presented(pid, identifier, options);
}

void addNotificationRequests(WorldRequestTable& table) {
  table.add<UserNotificationAuthorization>();
  table.add<RequestUserNotificationAuthorization>();
  table.add<AddUserNotification>();
  table.add<RemoveDeliveredUserNotifications>();
  table.add<ObserveUserNotificationCenter>();
  table.add<UserNotificationPresented>();
}

}  // namespace SimulatedDesktop
