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

std::shared_ptr<void> DistributedNotificationCenter::addObserver(
    std::string name, std::function<void(const DistributedNotification&)> block) const {
  auto service = installed().load();
  std::shared_ptr<void> observation;
  if (service) observation = service->observe(std::move(name), std::move(block));
  // A token even when nothing observes, so that callers keep one shape.
  return observation ? observation : std::make_shared<int>(0);
}

}  // namespace Foundation
