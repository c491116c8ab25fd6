#pragma once

// The focus session controller: the one active session, its phase and its
// clock, and the parts that act on it (application blocker, website
// blocker, toasts, screen glow, status item). Main actor only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusPlatform.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

class FocusGlow;
class FocusAppOverlayPanel;
class FocusStatusItem;
class FocusToast;
struct ToastPresentation;

class Focus : public std::enable_shared_from_this<Focus> {
 public:
  class SessionClock;
  class AppBlocker;
  class WebsiteBlocker;
  class NotificationsController;

  // "block": the lists name what is blocked; "allow": everything else is.
  enum class Mode : std::uint8_t { block, allow };
  // What the snapshot reports: "idle" while running, "paused" while paused.
  enum class SessionState : std::uint8_t { idle, paused, completed };
  enum class TeardownReason : std::uint8_t { completed, cancelled, replaced };

  struct SessionInput {
    std::string id;
    std::string title;
    std::optional<double> duration;  // seconds; none = no limit
    Mode mode = Mode::block;
    std::set<std::string> appBundleIdentifiers;
    std::vector<std::string> websiteHosts;
    bool allowAllOnEmptyWebsiteAllowlist = false;
    std::optional<double> snoozeDuration;  // seconds
    bool restoreApps = false;
    bool operator==(const SessionInput&) const = default;
  };

  // Paused for `duration` seconds, or indefinitely without one.
  struct Paused {
    std::optional<double> duration;
    bool operator==(const Paused&) const = default;
  };
  struct Running {
    bool operator==(const Running&) const = default;
  };
  using SessionPhase = std::variant<Paused, Running>;

  struct ActiveContext {
    SessionInput session;
    SessionPhase phase;
    bool operator==(const ActiveContext&) const = default;
  };
  // A session exists exactly when this holds a context.
  using Lifecycle = std::optional<ActiveContext>;

  struct SessionSnapshot {
    std::string id;
    std::string title;
    Mode mode = Mode::block;
    SessionState state = SessionState::idle;
    std::optional<double> duration;
    double elapsedTime = 0;
    std::optional<double> timeRemaining;
    std::optional<double> pauseDuration;
    double pausedElapsedTime = 0;
    std::optional<double> pauseTimeRemaining;
    std::set<std::string> appBundleIdentifiers;
    std::vector<std::string> websiteHosts;
    bool operator==(const SessionSnapshot&) const = default;
  };

  // The owner's hooks: while one is set, the matching action only runs it;
  // the session changes when the backend calls back.
  struct Callbacks {
    std::function<Async<void>(SessionSnapshot)> onEditRequested;
    std::function<Async<void>(std::optional<double>)> onPauseRequested;
    std::function<Async<void>()> onResumeRequested;
    std::function<Async<void>()> onRestartRequested;
    std::function<Async<void>()> onCompleteRequested;
    std::function<Async<void>()> onCancelRequested;
    std::function<Async<void>()> onDetachFromMenuBarRequested;
  };

  // What the controller and its parts reach the desktop through.
  struct Environment {
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<FocusWorkspace> workspace;
    std::shared_ptr<FocusScreens> screens;
    std::shared_ptr<FocusAccessibility> accessibility;
    std::shared_ptr<FocusWebsiteBlockingService> websiteBlocking;
    std::shared_ptr<FocusActivityBackend> activity;
    std::shared_ptr<FocusDistributedNotifications> distributedNotifications;
    FocusBrowserTest isWebBrowser;
    std::function<void(std::string_view)> playSound;
    // The application's own bundle identifier (`ReverseDNS.current`).
    std::string ownBundleIdentifier;
    // The windows; the program's are the models of this module over the
    // clock and the seams above.
    std::function<std::shared_ptr<FocusGlow>()> makeGlowOverlay;
    std::function<std::shared_ptr<FocusAppOverlayPanel>()> makeAppOverlay;
    std::function<std::shared_ptr<FocusToast>(ToastPresentation)> makeToast;
    std::function<std::shared_ptr<FocusStatusItem>()> makeStatusItem;
  };

  // Creates the controller with its parts, in the order the parts need.
  static std::shared_ptr<Focus> make(Environment environment);
  ~Focus();
  Focus(const Focus&) = delete;
  Focus& operator=(const Focus&) = delete;

  Callbacks callbacks;

  const Lifecycle& lifecycle() const { return lifecycle_; }
  const Environment& environment() const { return environment_; }
  SessionClock& sessionClock() { return *sessionClock_; }
  AppBlocker& appBlocker() { return *appBlocker_; }
  WebsiteBlocker& websiteBlocker() { return *websiteBlocker_; }
  NotificationsController& notificationsController() { return *notificationsController_; }
  const std::shared_ptr<FocusStatusItem>& statusItemController() const { return statusItemController_; }
  bool isObservingWebsiteBlockedActivity() const { return websiteBlockedActivityObserver_ != nullptr; }

  void beginSession(const SessionInput& input);
  void updateSession(const SessionInput& input);
  void tearDownSession(TeardownReason reason);
  void pauseSession(std::optional<double> duration);
  void resumeSession();
  std::optional<SessionSnapshot> makeSnapshot() const;
  void refreshStatusItem();
  void ensureStatusItemController();
  void requestSessionRestart(std::string errorMessage);
  void requestResume(std::string logFailureMessage);
  void requestSessionCompletion(bool fallbackToLocalCompletion, std::string errorMessage);

  // The screen glow, made on first use and kept.
  FocusGlow& glowOverlay();

  // Application blocking: the overlay and glow for `app` (the frontmost
  // one when none).
  void updateOverlays(std::optional<AppKit::NSRunningApplication> app);

  // The toasts.
  void showBlockedAppToast(const AppKit::NSRunningApplication& app);
  void presentSessionEnd(const ActiveContext& ended, bool durationReached);
  void dismissSessionEndToast();
  void cancelLongPauseReminder();
  void completeSessionFromNotification(const std::string& sessionId);
  void reopenBlockedApp(const std::string& bundleIdentifier, const std::optional<std::string>& appPath);

  // Activity events.
  static std::string appDisplayName(const AppKit::NSRunningApplication& app);
  std::string appDisplayName(const std::string& bundleIdentifier);
  void trackBlockedAppEvent(const AppKit::NSRunningApplication& app);
  void trackSnoozedAppEvent(const std::string& bundleIdentifier);
  void trackBlockedWebsiteEvent(const std::string& website);
  void trackSnoozedWebsiteEvent(const std::string& website);
  void startObservingWebsiteBlockedActivity(const std::string& sessionId);
  void stopObservingWebsiteBlockedActivity();
  void handleWebsiteBlockedActivity(const FocusNotificationUserInfo& userInfo, const std::string& sessionId);
  // The bundle identifier followed by ".focus.websiteBlockedActivityEvent".
  static std::string websiteBlockedActivityNotificationName(std::string_view bundleIdentifier);

  // The frame of the application's focused window in screen coordinates
  // (bottom-left origin), or none.
  std::optional<Foundation::CGRect> focusedWindowFrame(const AppKit::NSRunningApplication& app) const;
  // Accessibility's top-left position and size turned into that frame
  // within the union of the screens; none without a union of some height.
  static std::optional<Foundation::CGRect> windowFrame(const FocusWindowGeometry& geometry,
                                                       const Foundation::CGRect& screensUnion);
  // The rectangle of all screens' frames.
  static Foundation::CGRect screensUnionFrame(const std::vector<FocusScreen>& screens);
  Foundation::CGRect screensUnionFrame() const;
  // The screen of the application's focused window, else the one under the
  // pointer, else the main one.
  std::optional<FocusScreen> screenForApplication(const AppKit::NSRunningApplication& app) const;

  // The duration and clock texts.
  static std::string formattedDuration(double seconds);
  static std::string formattedClock(double seconds);

 private:
  explicit Focus(Environment environment);
  void installPartCallbacks();
  void installStatusItemClosures(FocusStatusItem& item);
  // Runs `call` in a main-actor task and logs `errorMessage` when it fails.
  void runOwnerCallback(std::function<Async<void>()> call, std::string errorMessage);

  Environment environment_;
  Lifecycle lifecycle_;
  std::shared_ptr<NotificationsController> notificationsController_;
  std::shared_ptr<SessionClock> sessionClock_;
  std::shared_ptr<AppBlocker> appBlocker_;
  std::shared_ptr<WebsiteBlocker> websiteBlocker_;
  std::shared_ptr<FocusStatusItem> statusItemController_;
  FocusRegistration websiteBlockedActivityObserver_;
  std::shared_ptr<FocusGlow> glowOverlay_;
};

std::string_view rawValue(Focus::Mode mode);
std::string_view rawValue(Focus::SessionState state);
std::optional<Focus::SessionState> sessionStateFromRawValue(std::string_view text);
std::string_view rawValue(Focus::TeardownReason reason);

}  // namespace tolvane
