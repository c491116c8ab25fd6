#include "SimulatedDesktop/SimulatedDistributedNotifications.hpp"

#include <utility>

#include "SimulatedDesktop/WorldServiceRequests.hpp"

namespace SimulatedDesktop {

void SimulatedDistributedNotifications::post(Foundation::DistributedNotification notification) const {
  link_->post(PostDistributedNotification{self_, std::move(notification.name), std::move(notification.object),
                                          std::move(notification.userInfo)});
}

}  // namespace SimulatedDesktop
