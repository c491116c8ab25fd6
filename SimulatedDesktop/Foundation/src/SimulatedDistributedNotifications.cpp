/*
 * Carries distributed notifications between one process and the world over the link. Posting is a
 * one-way message stamped with the process's pid; observing opens a callback address first and
 * then sends that address to the world, which delivers to it.
 */
#include "SimulatedDesktop/SimulatedDistributedNotifications.hpp"

#include <utility>

#include <boost/asio/strand.hpp>

#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"
#include "SimulatedDesktop/WorldServiceRequests.hpp"

namespace SimulatedDesktop {

void SimulatedDistributedNotifications::post(Foundation::DistributedNotification notification) const {
  link_->post(PostDistributedNotification{self_, std::move(notification.name), std::move(notification.object),
                                          std::move(notification.userInfo)});
}

std::shared_ptr<void> SimulatedDistributedNotifications::observe(
    std::string name, std::function<void(const Foundation::DistributedNotification&)> handler) const {
  // A strand for each subscription keeps its handler from running concurrently with itself on the
  // pool's threads.
  auto [address, subscription] = link_->openCallbacks<DistributedNotificationDelivered>(
      boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor()),
      [handler = std::move(handler)](const DistributedNotificationDelivered& delivered) {
        // Handlers receive the name and object; the user info they see is empty.
        handler(Foundation::DistributedNotification{delivered.name, delivered.object, {}});
      });
  // Sent only once the address is open, so the first delivery already has a receiver.
  link_->post(ObserveDistributedNotifications{std::move(name), std::move(address)});
  // Its end closes the callback address, which ends the world's side too.
  return std::make_shared<WorldSubscription>(std::move(subscription));
}

}  // namespace SimulatedDesktop
