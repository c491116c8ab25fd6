/*
 * Passes the application's notification calls to whichever service is installed, and the service's
 * events to the delegate. Two pieces of state are shared between threads: the service pointer,
 * which is atomic, and the delegate, which the centre's mutex guards. Calls that use the service
 * load the pointer once and keep that copy to the end, so a swap only affects later loads.
 * Settings and the answers given without a service go through the shared pool, while the delegate
 * is called on the service's own thread.
 */
#include "UserNotifications/UNUserNotificationCenter.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"

namespace UserNotifications {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const UserNotificationsService>>& installedUserNotificationsService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const UserNotificationsService>>> service;
  return *service;
}

// A completion never runs inside the call that was given it.
template <class F>
void onSharedPool(F work) {
  boost::asio::post(Dispatch::sharedThreadPool(),
                    [work = std::move(work), activity = Dispatch::RuntimeActivity::Token()]() mutable { work(); });
}

}  // namespace

void installUserNotificationsService(std::shared_ptr<const UserNotificationsService> service) {
  // A call that already loaded the old service keeps it alive through its own pointer; storing
  // null returns the centre to its no-service answers.
  installedUserNotificationsService().store(std::move(service));
}

UNUserNotificationCenter& UNUserNotificationCenter::currentNotificationCenter() {
  static Foundation::NoDestructor<UNUserNotificationCenter> center;
  return *center;
}

void UNUserNotificationCenter::setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const {
  std::lock_guard lock(mutex_);
  // Null once the delegate is gone. The mutex is released on return, so a delegate may call
  // `setDelegate` from its callback without deadlock.
  return delegate_.lock();
}

void UNUserNotificationCenter::getNotificationSettingsWithCompletionHandler(
    std::function<void(UNNotificationSettings)> completion) const {
  if (!completion) return;
  onSharedPool([completion = std::move(completion)] {
    // Loaded on the pool thread, so a service installed after the call but before this runs is the
    // one that answers.
    auto service = installedUserNotificationsService().load();
    completion(UNNotificationSettings{service ? service->authorizationStatus() : UNAuthorizationStatusDenied});
  });
}

void UNUserNotificationCenter::requestAuthorizationWithOptions(
    UNAuthorizationOptions options, std::function<void(bool granted, Foundation::AnyError error)> completion) const {
  // Calling an empty `std::function` throws, so a missing completion becomes a no-op and the
  // request still goes out.
  if (!completion) completion = [](bool, const Foundation::AnyError&) {};
  if (auto service = installedUserNotificationsService().load()) {
    service->requestAuthorization(options, std::move(completion));
    return;
  }
  onSharedPool([completion = std::move(completion)] { completion(false, nullptr); });
}

void UNUserNotificationCenter::addNotificationRequest(
    const UNNotificationRequest& request, std::function<void(Foundation::AnyError error)> completion) const {
  if (!completion) completion = [](const Foundation::AnyError&) {};
  if (auto service = installedUserNotificationsService().load()) {
    service->add(request, std::move(completion));
    return;
  }
  onSharedPool([completion = std::move(completion)] {
    completion(std::make_shared<const Foundation::NSError>(UNErrorDomain, UNErrorCodeNotificationsNotAllowed));
  });
}

void UNUserNotificationCenter::removeDeliveredNotificationsWithIdentifiers(
    const std::vector<std::string>& identifiers) const {
  if (auto service = installedUserNotificationsService().load()) service->removeDeliveredNotifications(identifiers);
}

void UNUserNotificationCenter::deliverResponse(const UNNotificationResponse& response, std::function<void()> done) {
  if (!done) done = [] {};
  // The strong reference keeps the delegate alive until its method returns, even if its owner
  // drops it meanwhile.
  auto current = delegate();
  if (!current) {
    done();
    return;
  }
  current->userNotificationCenterDidReceiveNotificationResponse(*this, response, std::move(done));
}

void UNUserNotificationCenter::askWillPresent(const UNNotification& notification,
                                              std::function<void(UNNotificationPresentationOptions)> answer) {
  if (!answer) answer = [](UNNotificationPresentationOptions) {};
  auto current = delegate();
  if (!current) {
    // Runs inside this call, on the caller's thread, unlike the pooled answers above.
    answer(0);
    return;
  }
  current->userNotificationCenterWillPresentNotification(*this, notification, std::move(answer));
}

}  // namespace UserNotifications
