#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManager.hpp"

#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "MenuBarExtras+MainActor.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Records/SystemNotificationsRequests.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

namespace UN = UserNotifications;
using PermissionStatus = IPCClientMetadata::SystemPermissionStatus;

constexpr const char* kUserInfoId = "id";
constexpr const char* kUserInfoTargetWindowId = "targetWindowId";

// The centre's settings, awaited. No time limit: the centre answers from
// its own store and the platform's call has none.
Async<UN::UNAuthorizationStatus> centreAuthorizationStatus() {
  auto body = [](Continuation<UN::UNAuthorizationStatus> continuation) {
    UN::UNUserNotificationCenter::currentNotificationCenter().getNotificationSettingsWithCompletionHandler(
        [continuation](UN::UNNotificationSettings settings) { continuation.resume(settings.authorizationStatus); });
  };
  auto waiting = withCheckedContinuation<UN::UNAuthorizationStatus>("getNotificationSettings(completionHandler:)",
                                                                    std::move(body));
  co_return co_await std::move(waiting);
}

struct AuthorizationAnswer {
  bool granted = false;
  Foundation::AnyError error;
};

// The user's answer to the prompt: no time limit, as the prompt waits for
// the user (only the request that asked waits).
Async<AuthorizationAnswer> centreRequestAuthorization(UN::UNAuthorizationOptions options) {
  auto body = [options](Continuation<AuthorizationAnswer> continuation) {
    UN::UNUserNotificationCenter::currentNotificationCenter().requestAuthorizationWithOptions(
        options, [continuation](bool granted, Foundation::AnyError error) {
          continuation.resume(AuthorizationAnswer{granted, std::move(error)});
        });
  };
  auto waiting =
      withCheckedContinuation<AuthorizationAnswer>("requestAuthorization(options:completionHandler:)", std::move(body));
  co_return co_await std::move(waiting);
}

// The centre's completion of an add: its error, if any. No time limit of
// its own: the centre completes every add it takes.
Async<Foundation::AnyError> centreAdd(UN::UNNotificationRequest request) {
  auto body = [request = std::move(request)](Continuation<Foundation::AnyError> continuation) {
    UN::UNUserNotificationCenter::currentNotificationCenter().addNotificationRequest(
        request, [continuation](Foundation::AnyError error) { continuation.resume(std::move(error)); });
  };
  auto waiting = withCheckedContinuation<Foundation::AnyError>("add(_:withCompletionHandler:)", std::move(body));
  co_return co_await std::move(waiting);
}

std::optional<std::string> textEntry(const UN::UNUserInfo& userInfo, const char* key) {
  auto found = userInfo.find(key);
  if (found == userInfo.end()) return std::nullopt;
  if (const auto* text = found->second.get<std::string>()) return *text;
  return std::nullopt;
}

}  // namespace

const std::shared_ptr<UserNotificationManager>& UserNotificationManager::shared() {
  // Never destroyed: the centre may call its delegate while the process exits.
  static Foundation::NoDestructor<std::shared_ptr<UserNotificationManager>> manager(
      std::make_shared<UserNotificationManager>());
  return *manager;
}

PermissionStatus UserNotificationManager::status(UN::UNAuthorizationStatus status) {
  switch (status) {
    case UN::UNAuthorizationStatusNotDetermined:
      return PermissionStatus::notDetermined;
    case UN::UNAuthorizationStatusDenied:
      return PermissionStatus::denied;
    case UN::UNAuthorizationStatusAuthorized:
    case UN::UNAuthorizationStatusProvisional:
      return PermissionStatus::granted;
    default:
      return PermissionStatus::restricted;
  }
}

Async<PermissionStatus> UserNotificationManager::authorizationStatus() {
  auto reading = centreAuthorizationStatus();
  auto held = co_await std::move(reading);
  co_return status(held);
}

Async<bool> UserNotificationManager::requestPermission() {
  auto reading = authorizationStatus();
  auto current = co_await std::move(reading);
  if (current != PermissionStatus::notDetermined) co_return current == PermissionStatus::granted;
  auto asking = centreRequestAuthorization(UN::UNAuthorizationOptionAlert | UN::UNAuthorizationOptionSound);
  auto answer = co_await std::move(asking);
  if (answer.error) {
    Log::logger::error(Log::Domains::App{}, "Failed to request user notification authorization", answer.error);
    co_return false;
  }
  co_return answer.granted;
}

Async<void> UserNotificationManager::show(std::string id, std::string title, std::string body,
                                          std::optional<FrontendIdentifier> targetWindowId) {
  auto reading = authorizationStatus();
  auto current = co_await std::move(reading);
  if (current != PermissionStatus::granted) {
    Log::logger::info(Log::Domains::App{}, "Skipping notification because authorization is not granted", nullptr, false,
                      [id](Log::MessageEvent& event) { event.metadata().set("id", id); });
    co_return;
  }
  UN::UNMutableNotificationContent content;
  content.title = std::move(title);
  content.body = std::move(body);
  content.sound = UN::UNNotificationSound::defaultSound();
  content.userInfo.emplace(kUserInfoId, CoreFoundation::PropertyList(id));
  if (targetWindowId) {
    content.userInfo.emplace(kUserInfoTargetWindowId,
                             CoreFoundation::PropertyList(std::string(rawValue(*targetWindowId))));
  }
  auto adding = centreAdd(UN::UNNotificationRequest::requestWithIdentifier(std::move(id), std::move(content)));
  auto error = co_await std::move(adding);
  if (error) error->raise();
}

Async<void> UserNotificationManager::handleClick(std::string id, std::optional<FrontendIdentifier> targetWindowId) {
  auto services = MenuBarExtras::services();
  services.activateApplication();
  if (!targetWindowId) co_return;
  const auto target = *targetWindowId;
  bool ready = false;
  if (auto windows = services.windows.lock()) {
    auto opening = windows->open(target, WindowOpenPayload{});
    co_await std::move(opening);
    auto waiting = services.waitUntilPageReady(target, kTargetReadyLimit);
    ready = co_await std::move(waiting);
  }
  if (!ready) {
    Log::logger::warning(Log::Domains::App{}, "Notification click target window is unavailable", nullptr, false,
                         [id, target](Log::MessageEvent& event) {
                           event.metadata().set("id", id);
                           event.metadata().set("targetWindowId", std::string(rawValue(target)));
                         });
    co_return;
  }
  // The page request leaves the main actor; only this click waits for it.
  auto sending = startTask([id, target]() -> Async<void> {
    try {
      auto request = IPCClient{}.frontend.systemNotifications.notificationClicked(
          IPCComponent::frontend(target), SystemNotificationsNotificationClickedRequestInput{id});
      co_await std::move(request);
    } catch (...) {
      Log::logger::warning(Log::Domains::App{}, "Failed to deliver notification click to the frontend",
                           Foundation::currentError(), false,
                           [id](Log::MessageEvent& event) { event.metadata().set("id", id); });
    }
  });
  co_await sending.value();
}

Async<void> UserNotificationManager::handleResponse(UN::UNNotificationResponse response) {
  if (response.actionIdentifier != UN::UNNotificationDefaultActionIdentifier) co_return;
  const auto& userInfo = response.notification.request.content.userInfo;
  auto id = textEntry(userInfo, kUserInfoId);
  if (!id) co_return;
  std::optional<FrontendIdentifier> target;
  if (auto raw = textEntry(userInfo, kUserInfoTargetWindowId)) target = fromRawValue<FrontendIdentifier>(*raw);
  auto clicking = handleClick(std::move(*id), target);
  co_await std::move(clicking);
}

void UserNotificationManager::becomeNotificationCenterDelegate() {
  UN::UNUserNotificationCenter::currentNotificationCenter().setDelegate(shared());
}

Async<void> UserNotificationManager::handleClick(std::string id, std::string targetWindowId) {
  auto clicking = handleClick(std::move(id), fromRawValue<FrontendIdentifier>(targetWindowId));
  co_await std::move(clicking);
}

void UserNotificationManager::userNotificationCenterWillPresentNotification(
    UN::UNUserNotificationCenter& /*center*/, const UN::UNNotification& notification,
    std::function<void(UN::UNNotificationPresentationOptions)> completion) {
  // Every notification is presented; the sound only when it has one.
  MainActor::startDetachedTask(
      [hasSound = notification.request.content.sound.has_value(), completion = std::move(completion)]() -> Async<void> {
        UN::UNNotificationPresentationOptions options =
            UN::UNNotificationPresentationOptionBanner | UN::UNNotificationPresentationOptionList;
        if (hasSound) options |= UN::UNNotificationPresentationOptionSound;
        completion(options);
        co_return;
      });
}

void UserNotificationManager::userNotificationCenterDidReceiveNotificationResponse(
    UN::UNUserNotificationCenter& /*center*/, const UN::UNNotificationResponse& response,
    std::function<void()> completion) {
  // The completion follows the whole click, page request included. The
  // task ends with it: the click's own waits are bounded.
  MainActor::startDetachedTask([response, completion = std::move(completion)]() -> Async<void> {
    auto handling = shared()->handleResponse(response);
    try {
      co_await std::move(handling);
    } catch (...) {
    }
    completion();
  });
}

Async<void> SystemNotificationsShowHandler::handle(Input input, IPCComponent /*source*/) {
  auto showing = MainActor::startTask([input = std::move(input)]() mutable -> Async<void> {
    auto posting = UserNotificationManager::shared()->show(std::move(input.id), std::move(input.title),
                                                           std::move(input.body), input.targetWindowId);
    co_await std::move(posting);
  });
  co_await showing.value();
}

Async<void> SystemNotificationsDismissHandler::handle(Input input, IPCComponent /*source*/) {
  auto removing = MenuBarExtras::onMainActor<void>([id = std::move(input.id)] {
    UN::UNUserNotificationCenter::currentNotificationCenter().removeDeliveredNotificationsWithIdentifiers({id});
  });
  co_await std::move(removing);
}

}  // namespace tolvane
