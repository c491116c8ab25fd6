#include "SimulatedDesktop/WorldDistributedNotifications.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldServiceRequests.hpp"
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
  for (const auto& [key, value] : notification.userInfo) keys += (keys.empty() ? "" : ",") + key;
  World::Access(world_).record(notification.sender, journal::kDistributedNotificationPosted,
                               {{"name", notification.name}, {"keys", keys}});
  // Each observer's process gets the post (its callbacks are posted to its
  // executor in order, so none runs here).
  const auto& callbacks = world_.callbacks();
  for (const auto& observer : observers_) {
    if (observer.name != notification.name) continue;
    callbacks->send(observer.address, DistributedNotificationDelivered{notification.sender, notification.name,
                                                                       notification.object, notification.userInfo});
  }
  posted_.push_back(std::move(notification));
}

void WorldDistributedNotifications::observe(pid_t pid, const std::string& address, const std::string& name) {
  World::Access(world_).checkOnQueue();
  auto& world = world_;
  auto id = nextObserver_++;
  auto ended = [weak = std::weak_ptr<World>(world.shared_from_this()), id] {
    // The address may close on any thread; the world lets go on its queue.
    auto alive = weak.lock();
    if (!alive) return;
    alive->queue().async([weak, id] {
      auto world = weak.lock();
      if (!world) return;
      std::erase_if(world->distributedNotifications().observers_,
                    [id](const Observer& observer) { return observer.id == id; });
    });
  };
  if (!world.callbacks()->tie(address, std::move(ended))) return;
  observers_.push_back(Observer{id, pid, address, name});
}

std::size_t WorldDistributedNotifications::observerCount() const {
  World::Access(world_).checkOnQueue();
  return observers_.size();
}

const std::vector<PostedDistributedNotification>& WorldDistributedNotifications::posted() const {
  World::Access(world_).checkOnQueue();
  return posted_;
}

}  // namespace SimulatedDesktop
