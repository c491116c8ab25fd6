#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Foundation {

// What a distributed notification carries: its name, the object (a text
// or none) and text user information.
struct DistributedNotification {
  std::string name;
  std::optional<std::string> object;
  std::map<std::string, std::string> userInfo;
  bool operator==(const DistributedNotification&) const = default;
};

// The seam under the distributed notification center: the session's
// notifications between processes of the user. Any thread.
class DistributedNotificationService {
 public:
  virtual ~DistributedNotificationService() = default;
  // Posts a notification to every observer of the user's session; returns
  // at once.
  virtual void post(DistributedNotification notification) const = 0;
  // Tells `handler` of each later notification named `name`, on any
  // thread, until the returned handle goes; none here (nothing arrives).
  virtual std::shared_ptr<void> observe(std::string /*name*/,
                                        std::function<void(const DistributedNotification&)> /*handler*/) const {
    return nullptr;
  }
};

// Installs the service every center posts to from now on; none drops
// posts. Swapped atomically.
void installDistributedNotificationService(std::shared_ptr<const DistributedNotificationService> service);

// The distributed notification center: notifications that reach the other
// processes of the same user. Any thread.
class DistributedNotificationCenter {
 public:
  static DistributedNotificationCenter defaultCenter() { return {}; }

  // Observes the notifications named `name` (from any sender) until the
  // returned token is released; `block` runs on the service's thread (there
  // is no operation queue here). Without a service nothing arrives and the
  // token is still a token.
  std::shared_ptr<void> addObserver(std::string name, std::function<void(const DistributedNotification&)> block) const;

  // Posts through the installed service; without one nothing is posted.
  void postNotificationName(std::string name, std::optional<std::string> object,
                            std::map<std::string, std::string> userInfo) const;
};

}  // namespace Foundation
