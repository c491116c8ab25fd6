#include "TolvaneDesktopApp/FocusSessions/Focus+AppBlocker.hpp"

#include <chrono>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+WebsiteBlocker.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusGlowOverlay.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

Focus::AppBlocker::AppBlocker(std::weak_ptr<Focus> focus) : focus_(std::move(focus)) {}

Focus::AppBlocker::~AppBlocker() {
  for (auto& [identifier, task] : snoozeTasks_) task.cancel();
}

std::set<std::string> Focus::AppBlocker::neverBlockedBundleIdentifiers(const std::string& ownBundleIdentifier) {
  return {ownBundleIdentifier,
          "com.apple.dock",
          "com.apple.finder",
          "com.apple.loginwindow",
          "com.apple.notificationcenterui",
          "com.apple.systemuiserver",
          "com.apple.WindowManager"};
}

bool Focus::AppBlocker::blocks(const AppKit::NSRunningApplication& app, const SessionInput& session) const {
  if (app.activationPolicy != AppKit::NSApplicationActivationPolicy::regular) return false;
  if (!app.bundleIdentifier) return false;
  const auto& identifier = *app.bundleIdentifier;
  auto focus = focus_.lock();
  std::string own = focus ? focus->environment().ownBundleIdentifier : std::string();
  if (neverBlockedBundleIdentifiers(own).contains(identifier)) return false;
  if (snoozedBundleIdentifiers_.contains(identifier)) return false;
  bool listed = session.appBundleIdentifiers.contains(identifier);
  return session.mode == Mode::block ? listed : !listed;
}

bool Focus::AppBlocker::shouldBlock(const std::optional<AppKit::NSRunningApplication>& app,
                                    const Lifecycle& lifecycle) const {
  if (!lifecycle || !std::holds_alternative<Running>(lifecycle->phase) || !app) return false;
  return blocks(*app, lifecycle->session);
}

void Focus::AppBlocker::startMonitoring() {
  monitoring_.reset();
  auto focus = focus_.lock();
  if (!focus || !focus->environment().workspace) return;
  std::weak_ptr<AppBlocker> weak = weak_from_this();
  monitoring_ =
      focus->environment().workspace->observeActivationsAndLaunches([weak](const AppKit::NSRunningApplication& app) {
        auto self = weak.lock();
        if (!self || !self->monitoring_) return;
        auto focus = self->focus_.lock();
        if (!focus) return;
        focus->updateOverlays(app);
        // Every activation or launch also re-sends the website blocking.
        if (focus->lifecycle()) focus->websiteBlocker().refreshWebsiteBlockingState();
      });
}

void Focus::AppBlocker::remember(const AppKit::NSRunningApplication& app) {
  if (app.bundleIdentifier && app.bundleURL) terminatedAppURLs_.insert_or_assign(*app.bundleIdentifier, *app.bundleURL);
}

void Focus::AppBlocker::terminateBlockedRunningApps(const SessionInput& session) {
  auto focus = focus_.lock();
  if (!focus || !focus->environment().workspace) return;
  auto& workspace = *focus->environment().workspace;
  auto running = workspace.runningApplications();
  for (const auto& app : running) {
    if (!blocks(app, session)) continue;
    // A polite quit only at the start.
    bool didTerminate = workspace.terminate(app);
    if (didTerminate) remember(app);
    Log::logger::info(
        Log::Domains::App{}, "Terminating blocked app at Focus session start", nullptr, false,
        [&app, didTerminate](Log::MessageEvent& event) {
          event.metadata().set("Bundle Identifier", Log::MetadataValue(app.bundleIdentifier.value_or("unknown")));
          event.metadata().set("Localized Name", Log::MetadataValue(app.localizedName.value_or("unknown")));
          event.metadata().set("Did Terminate", Log::MetadataValue(didTerminate));
        });
  }
}

void Focus::AppBlocker::handleBlockedApplication(const AppKit::NSRunningApplication& app, const SessionInput& session) {
  auto focus = focus_.lock();
  if (!focus || !focus->environment().workspace) return;
  auto& workspace = *focus->environment().workspace;
  auto sinceLaunch = workspace.secondsSinceLaunch(app);
  bool recentlyLaunched = sinceLaunch && *sinceLaunch <= kRecentLaunchSeconds;
  bool covered = !recentlyLaunched && overlay(app).show(app, session.snoozeDuration);
  if (covered) {
    focus->glowOverlay().pulse(FocusColor::systemOrange, focus->screenForApplication(app), nullptr);
  } else {
    bool quit = workspace.terminate(app);
    if (!quit) quit = workspace.forceTerminate(app);
    if (quit) remember(app);
    focus->showBlockedAppToast(app);
  }
  focus->trackBlockedAppEvent(app);
}

FocusAppOverlayPanel& Focus::AppBlocker::overlay(const AppKit::NSRunningApplication& app) {
  if (appOverlay_ && appOverlay_->app() && appOverlay_->app()->processIdentifier != app.processIdentifier) {
    hideOverlay(false);
  }
  if (appOverlay_) return *appOverlay_;
  std::shared_ptr<FocusAppOverlayPanel> made;
  if (auto focus = focus_.lock(); focus && focus->environment().makeAppOverlay)
    made = focus->environment().makeAppOverlay();
  if (!made) {
    auto focus = focus_.lock();
    std::weak_ptr<Focus> weakFocus = focus;
    made = std::make_shared<FocusAppOverlay>(
        focus ? focus->environment().clock : nullptr, focus ? focus->environment().accessibility : nullptr,
        [weakFocus](const AppKit::NSRunningApplication& covered) -> std::optional<Foundation::CGRect> {
          auto focus = weakFocus.lock();
          if (!focus) return std::nullopt;
          return focus->focusedWindowFrame(covered);
        });
  }
  std::weak_ptr<AppBlocker> weak = weak_from_this();
  made->onSnooze = [weak](const AppKit::NSRunningApplication& covered, double duration) {
    auto self = weak.lock();
    if (!self || !covered.bundleIdentifier) return;
    self->snooze(*covered.bundleIdentifier, duration);
  };
  appOverlay_ = std::move(made);
  return *appOverlay_;
}

void Focus::AppBlocker::snooze(const std::string& bundleIdentifier, double duration) {
  if (bundleIdentifier.empty()) return;
  snoozedBundleIdentifiers_.insert(bundleIdentifier);
  auto focus = focus_.lock();
  if (focus) {
    focus->trackSnoozedAppEvent(bundleIdentifier);
    focus->updateOverlays(std::nullopt);
  }
  std::shared_ptr<const Clock> clock = focus ? focus->environment().clock : continuousClock();
  // A duration from the backend or a toast: whole nanoseconds within range.
  auto nanoseconds = std::chrono::duration<double>(std::max(0.0, std::min(duration, 1.0e9)));
  auto sleep = std::chrono::duration_cast<Duration>(nanoseconds);
  std::weak_ptr<AppBlocker> weak = weak_from_this();
  auto task = MainActor::startTask(
      [weak, clock, sleep, bundleIdentifier]() -> Async<void> {
        try {
          co_await clock->sleep(sleep);
        } catch (const Foundation::CancellationError&) {
          co_return;
        }
        auto self = weak.lock();
        if (!self) co_return;
        self->snoozedBundleIdentifiers_.erase(bundleIdentifier);
        self->snoozeTasks_.erase(bundleIdentifier);
        if (auto focus = self->focus_.lock()) focus->updateOverlays(std::nullopt);
      },
      "Focus app snooze");
  // Snoozing again restarts the full duration.
  if (auto found = snoozeTasks_.find(bundleIdentifier); found != snoozeTasks_.end()) {
    found->second.cancel();
    found->second = std::move(task);
  } else {
    snoozeTasks_.emplace(bundleIdentifier, std::move(task));
  }
}

void Focus::AppBlocker::hideOverlay(bool animated) {
  if (!appOverlay_) return;
  auto overlay = std::move(appOverlay_);
  appOverlay_.reset();
  overlay->hide(animated);
}

void Focus::AppBlocker::reset(bool animated) {
  monitoring_.reset();
  for (auto& [identifier, task] : snoozeTasks_) task.cancel();
  snoozeTasks_.clear();
  snoozedBundleIdentifiers_.clear();
  terminatedAppURLs_.clear();
  hideOverlay(animated);
}

void Focus::AppBlocker::restoreTerminatedApps() {
  if (terminatedAppURLs_.empty()) return;
  auto focus = focus_.lock();
  if (!focus || !focus->environment().workspace) return;
  for (const auto& [identifier, url] : terminatedAppURLs_) {
    Log::logger::info(Log::Domains::App{}, "Restoring app terminated by Focus session", nullptr, false,
                      [identifier = identifier](Log::MessageEvent& event) {
                        event.metadata().set("Bundle Identifier", Log::MetadataValue(identifier));
                      });
    focus->environment().workspace->openApplication(
        url, false, [identifier = identifier, absolute = url.absoluteString()](Foundation::AnyError error) {
          if (!error) return;
          Log::logger::warning(Log::Domains::App{}, "Failed to restore app terminated by Focus session", error, false,
                               [&identifier, &absolute](Log::MessageEvent& event) {
                                 event.metadata().set("Bundle Identifier", Log::MetadataValue(identifier));
                                 event.metadata().set("URL", Log::MetadataValue(absolute));
                               });
        });
  }
}

void Focus::updateOverlays(std::optional<AppKit::NSRunningApplication> app) {
  if (!app && environment_.workspace) app = environment_.workspace->frontmostApplication();
  auto fadeGlow = [this] { glowOverlay().hide(1, nullptr); };
  if (!lifecycle_) {
    appBlocker_->hideOverlay(true);
    fadeGlow();
    return;
  }
  if (std::holds_alternative<Running>(lifecycle_->phase)) {
    if (appBlocker_->shouldBlock(app, lifecycle_)) {
      appBlocker_->handleBlockedApplication(*app, lifecycle_->session);
      return;
    }
    appBlocker_->hideOverlay(true);
    fadeGlow();
    return;
  }
  appBlocker_->hideOverlay(true);
  if (app && environment_.screens) {
    if (auto frame = focusedWindowFrame(*app)) {
      auto unionFrame = screensUnionFrame();
      Foundation::CGRect topLeft{
          {frame->origin.x, Foundation::CGRectGetMaxY(unionFrame) - frame->origin.y - frame->size.height}, frame->size};
      if (auto screen = environment_.screens->screenForTopLeftFrame(topLeft)) {
        // The steady grey border of a paused session.
        glowOverlay().show(FocusColor::systemLightGray, *screen, 0.25, false);
        return;
      }
    }
  }
  fadeGlow();
}

}  // namespace tolvane
