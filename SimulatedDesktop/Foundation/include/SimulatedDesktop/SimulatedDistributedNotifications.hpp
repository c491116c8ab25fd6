#pragma once

#include <sys/types.h>

#include <memory>

#include "Foundation/DistributedNotificationCenter.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Distributed notifications through the world: each post is a one-way
// message to `WorldDistributedNotifications`, sent as process `self`; an
// observer is a callback address of this process that the world tells each
// post of its name, delivered on the main loop. Any thread; shares the link.
class SimulatedDistributedNotifications final : public Foundation::DistributedNotificationService {
 public:
  SimulatedDistributedNotifications(std::shared_ptr<WorldLink> link, pid_t self)
      : link_(std::move(link)), self_(self) {}

  void post(Foundation::DistributedNotification notification) const override;
  std::shared_ptr<Foundation::DistributedNotificationObservation> observe(std::string name,
                                                                          Handler handler) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
