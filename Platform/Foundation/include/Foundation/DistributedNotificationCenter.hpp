#pragma once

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
};

// Installs the service every center posts to from now on; none drops
// posts. Swapped atomically.
void installDistributedNotificationService(std::shared_ptr<const DistributedNotificationService> service);

// The distributed notification center: notifications that reach the other
// processes of the same user. Only posting, so far. Any thread.
class DistributedNotificationCenter {
 public:
  static DistributedNotificationCenter defaultCenter() { return {}; }

  // Posts through the installed service; without one nothing is posted.
  void postNotificationName(std::string name, std::optional<std::string> object,
                            std::map<std::string, std::string> userInfo) const;
};

}  // namespace Foundation
