#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace SimulatedDesktop {

class World;

// One distributed notification as the world carried it.
struct PostedDistributedNotification {
  pid_t sender = 0;
  std::string name;
  std::optional<std::string> object;
  std::map<std::string, std::string> userInfo;
  bool operator==(const PostedDistributedNotification&) const = default;
};

// Notifications between the processes of the session, in the order they
// were posted; each journaled ("distributedNotificationPosted" with
// "name" and "keys", the user information's keys joined by commas; never
// its values). Part of the `World`, on its queue (checked); reached through
// `World::distributedNotifications`.
class WorldDistributedNotifications {
 public:
  explicit WorldDistributedNotifications(World& world) : world_(world) {}
  WorldDistributedNotifications(const WorldDistributedNotifications&) = delete;
  WorldDistributedNotifications& operator=(const WorldDistributedNotifications&) = delete;

  void post(PostedDistributedNotification notification);
  // Every notification posted so far, in order.
  const std::vector<PostedDistributedNotification>& posted() const;

 private:
  World& world_;
  std::vector<PostedDistributedNotification> posted_;  // on the world's queue
};

}  // namespace SimulatedDesktop
