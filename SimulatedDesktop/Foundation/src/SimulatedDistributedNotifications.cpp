#include "SimulatedDesktop/SimulatedDistributedNotifications.hpp"

#include <mutex>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"

#include "SimulatedDesktop/WorldServiceRequests.hpp"

namespace SimulatedDesktop {

void SimulatedDistributedNotifications::post(Foundation::DistributedNotification notification) const {
  link_->post(PostDistributedNotification{self_, std::move(notification.name), std::move(notification.object),
                                          std::move(notification.userInfo)});
}

namespace {

// Held as the subscription of its callback address: its end closes the
// address, which ends the world's registration too.
class WorldObservation final : public Foundation::DistributedNotificationObservation {
 public:
  explicit WorldObservation(WorldSubscription subscription) : subscription_(std::move(subscription)) {}
  ~WorldObservation() override { invalidate(); }
  WorldObservation(const WorldObservation&) = delete;
  WorldObservation& operator=(const WorldObservation&) = delete;
  void invalidate() override {
    std::lock_guard lock(mutex_);
    subscription_.cancel();
  }

 private:
  std::mutex mutex_;
  WorldSubscription subscription_;
};

}  // namespace

std::shared_ptr<Foundation::DistributedNotificationObservation> SimulatedDistributedNotifications::observe(
    std::string name, Handler handler) const {
  if (!handler || !Dispatch::DispatchQueue::hasMain()) return nullptr;
  auto [address, subscription] = link_->openCallbacks<DistributedNotificationDelivered>(
      Dispatch::DispatchQueue::main().executor(),
      [handler = std::move(handler)](const DistributedNotificationDelivered& delivered) {
        handler(Foundation::DistributedNotification{delivered.name, delivered.object, delivered.userInfo});
      });
  link_->post(ObserveDistributedNotifications{self_, std::move(address), std::move(name)});
  return std::make_shared<WorldObservation>(std::move(subscription));
}

}  // namespace SimulatedDesktop
