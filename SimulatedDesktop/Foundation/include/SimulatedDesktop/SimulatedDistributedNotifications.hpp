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
  // The world's notifications of that name, on a strand of the pool.
  std::shared_ptr<void> observe(std::string name,
                                std::function<void(const Foundation::DistributedNotification&)> handler) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
