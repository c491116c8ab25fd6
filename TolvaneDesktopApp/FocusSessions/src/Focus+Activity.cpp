#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kNameComponent = "focus.websiteBlockedActivityEvent";

// Sends one event in a task of its own; a failure is logged once.
void dispatchFocusActivityRequest(std::string method, std::function<Async<void>()> request) {
  MainActor::startTask(
      [method = std::move(method), request = std::move(request)]() -> Async<void> {
        try {
          auto sending = request();
          co_await std::move(sending);
        } catch (...) {
          Log::logger::warning(
              Log::Domains::App{}, "Failed to track Focus activity event", Foundation::currentError(), false,
              [&method](Log::MessageEvent& event) { event.metadata().set("Method", Log::MetadataValue(method)); });
        }
      },
      "Focus activity event");
}

const std::string* textValue(const FocusNotificationUserInfo& userInfo, const std::string& key) {
  auto found = userInfo.find(key);
  if (found == userInfo.end()) return nullptr;
  return std::get_if<std::string>(&found->second);
}

}  // namespace

std::string Focus::appDisplayName(const AppKit::NSRunningApplication& app) {
  if (app.localizedName && !app.localizedName->empty()) return *app.localizedName;
  if (app.bundleIdentifier && !app.bundleIdentifier->empty()) return *app.bundleIdentifier;
  return "Unknown";
}

std::string Focus::appDisplayName(const std::string& bundleIdentifier) {
  if (!environment_.workspace) return bundleIdentifier;
  auto& workspace = *environment_.workspace;
  for (const auto& app : workspace.runningApplications()) {
    if (app.bundleIdentifier == bundleIdentifier) return appDisplayName(app);
  }
  auto url = workspace.urlForApplication(bundleIdentifier);
  if (!url) return bundleIdentifier;
  for (auto key : {"CFBundleDisplayName", "CFBundleName"}) {
    auto value = workspace.bundleInfoString(*url, key);
    if (value && !value->empty()) return *value;
  }
  auto name = url->deletingPathExtension().lastPathComponent();
  if (!name.empty()) return name;
  return bundleIdentifier;
}

void Focus::trackBlockedAppEvent(const AppKit::NSRunningApplication& app) {
  auto activity = environment_.activity;
  if (!activity) return;
  dispatchFocusActivityRequest("focus.trackBlockedAppEvent", [activity, name = appDisplayName(app)] {
    return activity->trackApp("focus.trackBlockedAppEvent", name);
  });
}

void Focus::trackSnoozedAppEvent(const std::string& bundleIdentifier) {
  auto activity = environment_.activity;
  if (bundleIdentifier.empty() || !activity) return;
  dispatchFocusActivityRequest("focus.trackSnoozedAppEvent", [activity, name = appDisplayName(bundleIdentifier)] {
    return activity->trackApp("focus.trackSnoozedAppEvent", name);
  });
}

void Focus::trackBlockedWebsiteEvent(const std::string& website) {
  auto activity = environment_.activity;
  if (website.empty() || !activity) return;
  dispatchFocusActivityRequest("focus.trackBlockedWebsiteEvent", [activity, website] {
    return activity->trackWebsite("focus.trackBlockedWebsiteEvent", website);
  });
}

void Focus::trackSnoozedWebsiteEvent(const std::string& website) {
  auto activity = environment_.activity;
  if (website.empty() || !activity) return;
  dispatchFocusActivityRequest("focus.trackSnoozedWebsiteEvent", [activity, website] {
    return activity->trackWebsite("focus.trackSnoozedWebsiteEvent", website);
  });
}

std::string Focus::websiteBlockedActivityNotificationName(std::string_view bundleIdentifier) {
  if (auto identifier = ReverseDNS::from(bundleIdentifier)) {
    try {
      return identifier->appending(kNameComponent).rawValue();
    } catch (...) {
      // A component the identifier rules refuse: the text joined as is.
    }
  }
  return std::string(bundleIdentifier) + "." + std::string(kNameComponent);
}

void Focus::startObservingWebsiteBlockedActivity(const std::string& sessionId) {
  stopObservingWebsiteBlockedActivity();
  if (!environment_.distributedNotifications) return;
  std::weak_ptr<Focus> weak = weak_from_this();
  websiteBlockedActivityObserver_ = environment_.distributedNotifications->observe(
      websiteBlockedActivityNotificationName(environment_.ownBundleIdentifier),
      [weak, sessionId](const FocusNotificationUserInfo& userInfo) {
        if (auto self = weak.lock()) self->handleWebsiteBlockedActivity(userInfo, sessionId);
      });
}

void Focus::stopObservingWebsiteBlockedActivity() { websiteBlockedActivityObserver_.reset(); }

void Focus::handleWebsiteBlockedActivity(const FocusNotificationUserInfo& userInfo, const std::string& sessionId) {
  // The helper's reports are not authenticated: they only count as
  // analytics, and only for the session that is active now.
  const auto* reported = textValue(userInfo, "sessionId");
  const auto* website = textValue(userInfo, "website");
  if (!lifecycle_ || lifecycle_->session.id != sessionId) return;
  if (!reported || *reported != sessionId || !website || website->empty()) return;
  trackBlockedWebsiteEvent(*website);
}

}  // namespace tolvane
