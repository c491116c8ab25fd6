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

// A registration of an observer with the service: the observer is told
// until it is invalidated or released. Any thread.
class DistributedNotificationObservation {
 public:
  virtual ~DistributedNotificationObservation() = default;
  // Stops the deliveries; one already under way may still run once.
  virtual void invalidate() = 0;
};

// The seam under the distributed notification center: the session's
// notifications between processes of the user. Any thread.
class DistributedNotificationService {
 public:
  using Handler = std::function<void(const DistributedNotification&)>;

  virtual ~DistributedNotificationService() = default;
  // Posts a notification to every observer of the user's session; returns
  // at once.
  virtual void post(DistributedNotification notification) const = 0;
  // Tells `handler`, on the main loop, each later notification named `name`
  // that any process of the session posts (this one too), in the order
  // posted. Nothing (no observation) when the service delivers nothing, as
  // by default.
  virtual std::shared_ptr<DistributedNotificationObservation> observe(std::string /*name*/, Handler /*handler*/) const {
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
  using Block = DistributedNotificationService::Handler;
  // An observer's registration: removed by `removeObserver` or when its
  // last copy is released.
  using ObserverToken = std::shared_ptr<DistributedNotificationObservation>;

  static DistributedNotificationCenter defaultCenter() { return {}; }

  // Posts through the installed service; without one nothing is posted.
  void postNotificationName(std::string name, std::optional<std::string> object,
                            std::map<std::string, std::string> userInfo) const;
  // Observes the notifications named `name` (and, when `object` is given,
  // carrying that object) through the installed service: `block` runs on
  // the main loop for each one posted after this call. Nothing when no
  // service is installed or it delivers nothing.
  ObserverToken addObserver(std::string name, std::optional<std::string> object, Block block) const;
  void removeObserver(const ObserverToken& token) const;
};

}  // namespace Foundation
