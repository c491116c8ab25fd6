#include "Foundation/DistributedNotificationCenter.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace Foundation {

namespace {

// Never destroyed: a pool thread may post while the process exits.
std::atomic<std::shared_ptr<const DistributedNotificationService>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const DistributedNotificationService>>> service;
  return *service;
}

}  // namespace

void installDistributedNotificationService(std::shared_ptr<const DistributedNotificationService> service) {
  installed().store(std::move(service));
}

void DistributedNotificationCenter::postNotificationName(std::string name, std::optional<std::string> object,
                                                         std::map<std::string, std::string> userInfo) const {
  auto service = installed().load();
  if (!service) return;
  service->post({std::move(name), std::move(object), std::move(userInfo)});
}

DistributedNotificationCenter::ObserverToken DistributedNotificationCenter::addObserver(
    std::string name, std::optional<std::string> object, Block block) const {
  auto service = installed().load();
  if (!service || !block) return nullptr;
  if (object) {
    block = [object = std::move(*object), block = std::move(block)](const DistributedNotification& notification) {
      if (notification.object == object) block(notification);
    };
  }
  return service->observe(std::move(name), std::move(block));
}

void DistributedNotificationCenter::removeObserver(const ObserverToken& token) const {
  if (token) token->invalidate();
}

}  // namespace Foundation
