#pragma once

#include <sys/types.h>

#include <memory>

#include "Foundation/DistributedNotificationCenter.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Distributed notifications through the world: each post is a one-way
// message to `WorldDistributedNotifications`, sent as process `self`. Any
// thread; shares the link.
class SimulatedDistributedNotifications final : public Foundation::DistributedNotificationService {
 public:
  SimulatedDistributedNotifications(std::shared_ptr<WorldLink> link, pid_t self)
      : link_(std::move(link)), self_(self) {}

  void post(Foundation::DistributedNotification notification) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
