#include "SimulatedDesktop/SimulatedDistributedNotifications.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

void SimulatedDistributedNotifications::post(Foundation::DistributedNotification notification) const {
  link_->post("postDistributedNotification", [self = self_, notification = std::move(notification)](World& world) {
    world.distributedNotifications().post({self, notification.name, notification.object, notification.userInfo});
  });
}

}  // namespace SimulatedDesktop
