/*
 * Carries the notification centre's calls to the world and the world's events back to the centre.
 * Outgoing requests bear this process's pid: the status query waits for its answer, authorization
 * and adding report later through a completion on the shared pool, and removal is posted without a
 * reply. In the other direction, `installUserNotifications` opens a callback address, registers it
 * with the world and keeps the subscription in a process-wide slot.
 */
#include "SimulatedDesktop/SimulatedUserNotifications.hpp"

#include <boost/asio/post.hpp>

#include <mutex>
#include <stdexcept>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/WorldNotificationRequests.hpp"

namespace SimulatedDesktop {

namespace {

namespace UN = UserNotifications;

// Hands an outcome to the shared pool: never on the world's queue or the
// link's reading thread, since the completion may ask the world again.
template <class F>
void handOn(F work) {
  // `post` never runs the work inside this call, so the link's callback returns before the
  // completion starts. The activity token is taken now, not when the work runs, and is held for as
  // long as the work is queued or running.
  boost::asio::post(Dispatch::sharedThreadPool(),
                    [work = std::move(work), activity = Dispatch::RuntimeActivity::Token()]() mutable { work(); });
}

Foundation::AnyError errorOf(const std::exception_ptr& error) { return Foundation::errorFrom(error); }

// Rebuilds the platform's notification from the world's record. The record holds sound only as a
// flag, so whichever sound `add` was given, `true` comes back as the default sound.
UN::UNNotification notificationOf(const DeliveredNotification& delivered) {
  UN::UNNotificationContent content;
  content.title = delivered.title;
  content.body = delivered.body;
  if (delivered.sound) content.sound = UN::UNNotificationSound::defaultSound();
  content.userInfo = UN::UNUserInfo(delivered.userInfo.begin(), delivered.userInfo.end());
  return UN::UNNotification{UN::UNNotificationRequest{delivered.identifier, std::move(content)}};
}

}  // namespace

SimulatedUserNotifications::SimulatedUserNotifications(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) throw std::invalid_argument("SimulatedUserNotifications needs a world link");
}

UN::UNAuthorizationStatus SimulatedUserNotifications::authorizationStatus() const {
  return link_->query(UserNotificationAuthorization{self_});
}

// The error tells two refusals apart: a decision against the request gives `false` with a null
// error, while a request that could not be answered gives `false` with the error that stopped it.
void SimulatedUserNotifications::requestAuthorization(
    UN::UNAuthorizationOptions options,
    std::function<void(bool granted, Foundation::AnyError error)> completion) const {
  link_->call(
      RequestUserNotificationAuthorization{self_, options},
      [completion](bool granted) { handOn([completion, granted] { completion(granted, nullptr); }); },
      [completion](const std::exception_ptr& error) {
        handOn([completion, error = errorOf(error)] { completion(false, error); });
      });
}

// Flattens the request into the world's record and reports the outcome once the world has
// answered.
void SimulatedUserNotifications::add(const UN::UNNotificationRequest& request,
                                     std::function<void(Foundation::AnyError error)> completion) const {
  DeliveredNotification notification;
  notification.pid = self_;
  notification.identifier = request.identifier;
  notification.title = request.content.title;
  notification.body = request.content.body;
  notification.sound = request.content.sound.has_value();
  notification.userInfo =
      CoreFoundation::PropertyList::Dictionary(request.content.userInfo.begin(), request.content.userInfo.end());
  link_->call(
      AddUserNotification{std::move(notification)},
      [completion](std::optional<std::int64_t> code) {
        handOn([completion, code] {
          // No code means the notification was accepted and gives a null error. The test is on the
          // optional, so any code present, even 0, counts as a failure.
          completion(code ? std::make_shared<const Foundation::NSError>(UN::UNErrorDomain, *code) : nullptr);
        });
      },
      [completion](const std::exception_ptr& error) {
        handOn([completion, error = errorOf(error)] { completion(error); });
      });
}

// Posted without waiting, so the caller learns neither when the removal happens nor whether it
// did.
void SimulatedUserNotifications::removeDeliveredNotifications(const std::vector<std::string>& identifiers) const {
  link_->post(RemoveDeliveredUserNotifications{self_, identifiers});
}

namespace {

// The centre's address at the world: replaced by each install, never
// destroyed (a delivery may run while the process exits).
struct CentreObservation {
  std::mutex mutex;
  WorldSubscription subscription;
};

CentreObservation& centreObservation() {
  static Foundation::NoDestructor<CentreObservation> shared;
  return *shared;
}

}  // namespace

// The order matters: the callback address must be open before the world is told of it. Events may
// arrive as soon as the query is accepted, even before the subscription is stored, which works
// because the handler does not use the stored slot.
void installUserNotifications(const std::shared_ptr<WorldLink>& link, pid_t self) {
  UN::installUserNotificationsService(std::make_shared<SimulatedUserNotifications>(link, self));
  std::weak_ptr<WorldLink> weakLink = link;
  auto [address, subscription] = link->openCallbacks<NotificationCenterEvent>(
      Dispatch::sharedThreadPool().get_executor(), [weakLink, self](const NotificationCenterEvent& event) {
        auto& centre = UN::UNUserNotificationCenter::currentNotificationCenter();
        auto notification = notificationOf(event.notification);
        if (event.event == "willPresent") {
          // The centre may answer after this handler has returned, when `event` is gone, so the
          // identifier is copied into the callback. If the link has ended by then, the answer is
          // dropped.
          centre.askWillPresent(notification, [weakLink, self, identifier = event.notification.identifier](
                                                  UN::UNNotificationPresentationOptions options) {
            if (auto held = weakLink.lock()) held->post(UserNotificationPresented{self, identifier, options});
          });
          return;
        }
        // Any event other than "willPresent" is taken as the user's response.
        centre.deliverResponse(UN::UNNotificationResponse{std::move(notification), event.actionIdentifier}, {});
      });
  try {
    // If the world refuses, the early return destroys the new subscription and so closes the
    // address, while one stored by an earlier install stays in place. Exceptions other than
    // `WorldLinkError` reach the caller.
    link->query(ObserveUserNotificationCenter{self, address});
  } catch (const WorldLinkError&) {
    // A helper joins in the application's name but may not act for it: the
    // application's own centre hears the responses, this process none.
    return;
  }
  WorldSubscription previous;
  {
    auto& shared = centreObservation();
    std::lock_guard lock(shared.mutex);
    previous = std::exchange(shared.subscription, std::move(subscription));
  }
  // Ended outside the lock: ending waits for nothing, but may call back.
}

}  // namespace SimulatedDesktop
