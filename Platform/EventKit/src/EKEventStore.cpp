#include "EventKit/EKEventStore.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"

namespace EventKit {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const EventKitService>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const EventKitService>>> service;
  return *service;
}

void request(EKEntityType type, EKRequestAccessCompletion completion) {
  if (auto service = installed().load()) {
    service->requestFullAccess(type, std::move(completion));
    return;
  }
  // Never inside the caller, as the platform's completions are not.
  if (completion) {
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [completion = std::move(completion)] { completion(false, nullptr); });
  }
}

}  // namespace

void installEventKitService(std::shared_ptr<const EventKitService> service) { installed().store(std::move(service)); }

EKAuthorizationStatus EKEventStore::authorizationStatusForEntityType(EKEntityType type) {
  auto service = installed().load();
  return service ? service->authorizationStatus(type) : EKAuthorizationStatusRestricted;
}

void EKEventStore::requestFullAccessToEventsWithCompletion(EKRequestAccessCompletion completion) const {
  request(EKEntityType::event, std::move(completion));
}

void EKEventStore::requestFullAccessToRemindersWithCompletion(EKRequestAccessCompletion completion) const {
  request(EKEntityType::reminder, std::move(completion));
}

}  // namespace EventKit
