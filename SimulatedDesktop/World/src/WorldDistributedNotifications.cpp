/*
 * Keeps the distributed notifications posted in the world, in order of posting, and journals each
 * one. The store is made on first use.
 */
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

WorldDistributedNotifications& World::distributedNotifications() {
  checkOnQueue();
  if (!distributedNotifications_) distributedNotifications_ = std::make_unique<WorldDistributedNotifications>(*this);
  return *distributedNotifications_;
}

void WorldDistributedNotifications::post(PostedDistributedNotification notification) {
  World::Access(world_).checkOnQueue();
  std::string keys;
  // The comma goes only between keys: "a" and "b" give "a,b", and no user info gives an empty
  // string. The values stay out of the journal.
  for (const auto& [key, value] : notification.userInfo) keys += (keys.empty() ? "" : ",") + key;
  // Sender and name are copied because the notification is moved away before the entry that needs
  // them.
  auto sender = notification.sender;
  auto name = notification.name;
  // Kept before it is journaled, so that an observer of the entry finds it.
  posted_.push_back(std::move(notification));
  World::Access(world_).record(sender, journal::kDistributedNotificationPosted, {{"name", name}, {"keys", keys}});
}

const std::vector<PostedDistributedNotification>& WorldDistributedNotifications::posted() const {
  World::Access(world_).checkOnQueue();
  return posted_;
}

}  // namespace SimulatedDesktop
