#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
// its values) and delivered to each observer of its name, in the order the
// observers registered, the poster's own included. Part of the `World`, on
// its queue (checked); reached through `World::distributedNotifications`.
class WorldDistributedNotifications {
 public:
  explicit WorldDistributedNotifications(World& world) : world_(world) {}
  WorldDistributedNotifications(const WorldDistributedNotifications&) = delete;
  WorldDistributedNotifications& operator=(const WorldDistributedNotifications&) = delete;

  void post(PostedDistributedNotification notification);
  // Every notification posted so far, in order.
  const std::vector<PostedDistributedNotification>& posted() const;
  // Registers process `pid`'s observer at callback address `address` for
  // the notifications named `name`; it ends when the address closes. An
  // address not open registers nothing.
  void observe(pid_t pid, const std::string& address, const std::string& name);
  // The observers registered now.
  std::size_t observerCount() const;

 private:
  struct Observer {
    std::uint64_t id = 0;
    pid_t pid = 0;
    std::string address;
    std::string name;
  };
  World& world_;
  std::vector<PostedDistributedNotification> posted_;  // on the world's queue
  std::vector<Observer> observers_;                    // on the world's queue
  std::uint64_t nextObserver_ = 1;
};

}  // namespace SimulatedDesktop
