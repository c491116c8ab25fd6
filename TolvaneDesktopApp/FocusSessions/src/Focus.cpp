/*
 * Runs one focus session at a time and keeps the clock, the app and website blockers, the
 * notifications, the glow and the status item in step with it. The optional lifecycle_ is the
 * shared state: it holds the session's input and its running or paused phase, and while it is
 * empty there is no session. Events come in from the clock, the toasts and the status item through
 * closures that hold weak references, and either go to an owner callback or are handled here by
 * pause, resume and teardown. Changes of phase and input end by refreshing the status item, the
 * overlays and the website blocking from the new state. The rest turns window coordinates into
 * screen coordinates and seconds into text.
 */
#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+AppBlocker.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+Notifications.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+SessionClock.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+WebsiteBlocker.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusGlowOverlay.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemController.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// The separator depends on the result being non-empty, not on the position, so empty strings at
// the front add no leading comma.
std::string joined(const auto& texts) {
  std::string result;
  for (const auto& text : texts) {
    if (!result.empty()) result += ", ";
    result += text;
  }
  return result;
}

// The platform's union: the null rectangle is the neutral one.
Foundation::CGRect unionRect(const Foundation::CGRect& a, const Foundation::CGRect& b) {
  // The null rectangle has an infinite origin, so taking its edges into the min and max below
  // would spoil the result. It has to be caught first.
  if (Foundation::CGRectIsNull(a)) return Foundation::CGRectStandardize(b);
  if (Foundation::CGRectIsNull(b)) return Foundation::CGRectStandardize(a);
  double minX = std::min(Foundation::CGRectGetMinX(a), Foundation::CGRectGetMinX(b));
  double minY = std::min(Foundation::CGRectGetMinY(a), Foundation::CGRectGetMinY(b));
  double maxX = std::max(Foundation::CGRectGetMaxX(a), Foundation::CGRectGetMaxX(b));
  double maxY = std::max(Foundation::CGRectGetMaxY(a), Foundation::CGRectGetMaxY(b));
  return Foundation::CGRect{{minX, minY}, {maxX - minX, maxY - minY}};
}

bool isRunning(const Focus::SessionPhase& phase) { return std::holds_alternative<Focus::Running>(phase); }

// The whole seconds of a count: negative and non-finite values as 0, values
// past the 64-bit range at its end, so the texts stay finite.
std::int64_t wholeSeconds(double seconds) {
  // Infinity also counts as non-finite here, so it becomes 0 and not the upper end.
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  auto floored = std::floor(seconds);
  // Converting a double that the integer can't hold is undefined behaviour, so the limit is tested
  // before the cast. 9.0e18 lies just under the 64-bit maximum of about 9.22e18.
  if (floored >= 9.0e18) return static_cast<std::int64_t>(9.0e18);
  return static_cast<std::int64_t>(floored);
}

}  // namespace

std::string_view rawValue(Focus::Mode mode) { return mode == Focus::Mode::allow ? "allow" : "block"; }

// These texts are the ones sessionStateFromRawValue reads back, so the two functions must change
// together.
std::string_view rawValue(Focus::SessionState state) {
  switch (state) {
    case Focus::SessionState::idle:
      return "idle";
    case Focus::SessionState::paused:
      return "paused";
    case Focus::SessionState::completed:
      return "completed";
  }
  // Reached when the value matches no enumerator, for example after a cast from an integer.
  return "idle";
}

// The match is exact and case-sensitive. Unknown text gives nullopt, so the caller has to choose
// its own fallback.
std::optional<Focus::SessionState> sessionStateFromRawValue(std::string_view text) {
  if (text == "idle") return Focus::SessionState::idle;
  if (text == "paused") return Focus::SessionState::paused;
  if (text == "completed") return Focus::SessionState::completed;
  return std::nullopt;
}

std::string_view rawValue(Focus::TeardownReason reason) {
  switch (reason) {
    case Focus::TeardownReason::completed:
      return "completed";
    case Focus::TeardownReason::cancelled:
      return "cancelled";
    case Focus::TeardownReason::replaced:
      return "replaced";
  }
  return "completed";
}

Focus::Focus(Environment environment) : environment_(std::move(environment)) {}

Focus::~Focus() = default;

// Construction has two stages because weak_from_this works only once a shared_ptr owns the object.
// The parts and their callbacks are therefore set up here and not in the constructor, and a Focus
// built without this function would have null parts.
std::shared_ptr<Focus> Focus::make(Environment environment) {
  std::shared_ptr<Focus> focus(new Focus(std::move(environment)));
  focus->notificationsController_ = std::make_shared<NotificationsController>(
      focus->environment_.clock, focus->environment_.makeToast, focus->environment_.playSound);
  focus->sessionClock_ = std::make_shared<SessionClock>(focus->environment_.clock);
  focus->appBlocker_ = std::make_shared<AppBlocker>(focus);
  focus->websiteBlocker_ = std::make_shared<WebsiteBlocker>(focus);
  focus->installPartCallbacks();
  return focus;
}

// The parts are owned by this object, so their callbacks capture it weakly; a strong capture would
// form a cycle and keep it alive. Every callback locks the pointer first and does nothing when the
// object is gone.
void Focus::installPartCallbacks() {
  std::weak_ptr<Focus> weak = weak_from_this();
  // The session matches when one is active under that identifier.
  auto& toasts = notificationsController_->callbacks;
  toasts.onSessionCompletionRequested = [weak](const std::string& sessionId) {
    if (auto self = weak.lock()) self->completeSessionFromNotification(sessionId);
  };
  toasts.onSessionRestartRequested = [weak](const std::string& sessionId) {
    auto self = weak.lock();
    if (!self) return;
    // An active session under another identifier blocks the restart, but having no session does
    // not. That lets a restart work after teardown, when lifecycle_ is already empty.
    if (self->lifecycle_ && self->lifecycle_->session.id != sessionId) return;
    self->requestSessionRestart("Failed to restart Focus session from notification");
  };
  toasts.onLongPauseReminderNotification = [weak](const std::string& sessionId) {
    auto self = weak.lock();
    if (!self || !self->lifecycle_ || self->lifecycle_->session.id != sessionId) return;
    const auto* paused = std::get_if<Paused>(&self->lifecycle_->phase);
    // A pause with a duration ends by itself, so the reminder pulse is for open-ended pauses.
    if (!paused || paused->duration) return;
    auto& glow = self->glowOverlay();
    // The screen last used by the glow is preferred, then the main screen, then the one under the
    // mouse. If none is found, pulse still runs its timing but shows nothing.
    auto screen = glow.screen();
    if (!screen && self->environment_.screens) screen = self->environment_.screens->mainScreen();
    if (!screen && self->environment_.screens) screen = self->environment_.screens->screenContainingMouse();
    glow.pulse(FocusColor::systemRed, screen, nullptr);
  };
  toasts.onLongPauseResume = [weak](const std::string& sessionId) {
    auto self = weak.lock();
    if (!self || !self->lifecycle_ || self->lifecycle_->session.id != sessionId) return;
    // The session may have been resumed by another path since the toast appeared, and the owner
    // should not be asked to resume it twice.
    if (isRunning(self->lifecycle_->phase)) return;
    self->requestResume("Failed to resume Focus session from long pause notification");
  };
  toasts.onLongPauseDismiss = [weak](const std::string& sessionId) {
    auto self = weak.lock();
    if (!self || !self->lifecycle_ || self->lifecycle_->session.id != sessionId) return;
    const auto* paused = std::get_if<Paused>(&self->lifecycle_->phase);
    if (!paused || paused->duration) return;
    // Dismissing the toast doesn't end the pause, so the reminder is armed again for the same
    // session.
    self->notificationsController_->scheduleLongPauseReminder(sessionId);
  };
  toasts.onBlockedAppSnooze = [weak](const std::string& bundleIdentifier, const std::optional<std::string>& path) {
    auto self = weak.lock();
    if (!self || !self->lifecycle_ || !self->lifecycle_->session.snoozeDuration) return;
    // The snooze goes to the blocker before the app is reopened, so the blocker knows of it by the
    // time the app launches.
    self->appBlocker_->snooze(bundleIdentifier, *self->lifecycle_->session.snoozeDuration);
    self->reopenBlockedApp(bundleIdentifier, path);
  };

  sessionClock_->onTick = [weak] {
    auto self = weak.lock();
    if (self && self->lifecycle_) self->refreshStatusItem();
  };
  sessionClock_->onDurationReached = [weak] {
    auto self = weak.lock();
    if (!self || !self->lifecycle_) return;
    // A copy is needed because tearDownSession empties lifecycle_, and the end of the session is
    // presented from the data it held.
    auto ended = *self->lifecycle_;
    self->tearDownSession(TeardownReason::completed);
    self->presentSessionEnd(ended, true);
  };
  sessionClock_->onAutoResumeRequested = [weak] {
    if (auto self = weak.lock()) self->resumeSession();
  };
}

// Sets up a session from a fresh state without tearing down an earlier one; updateSession does
// that first when the identifiers differ. The blockers are reset before lifecycle_ is replaced,
// and the steps after it, such as the status item refresh, read the new session from there.
void Focus::beginSession(const SessionInput& input) {
  appBlocker_->reset(false);
  websiteBlocker_->reset();
  Log::logger::info(Log::Domains::App{}, "Starting Focus session", nullptr, false, [&input](Log::MessageEvent& event) {
    event.metadata().set("Title", Log::MetadataValue(input.title));
    if (input.duration) {
      event.metadata().set("Duration", Log::MetadataValue(*input.duration));
    } else {
      event.metadata().set("Duration", Log::MetadataValue(std::string("No limit")));
    }
    event.metadata().set("Mode", Log::MetadataValue(std::string(rawValue(input.mode))));
    event.metadata().set("Blocked Apps", Log::MetadataValue(joined(input.appBundleIdentifiers)));
    event.metadata().set("Blocked Websites", Log::MetadataValue(joined(input.websiteHosts)));
  });
  lifecycle_ = ActiveContext{input, Running{}};
  startObservingWebsiteBlockedActivity(input.id);
  // Stopping first clears the clock of an earlier run before the new duration is set and the clock
  // starts.
  sessionClock_->stop(true);
  sessionClock_->sessionDuration = input.duration;
  // Five-second ticks are the resting rate; hovering over the status item switches to one-second
  // ticks.
  sessionClock_->displayTickGranularity = SessionClock::DisplayTickGranularity::fiveSeconds;
  sessionClock_->start();
  appBlocker_->startMonitoring();
  appBlocker_->terminateBlockedRunningApps(input);
  refreshStatusItem();
  updateOverlays(std::nullopt);
  websiteBlocker_->refreshWebsiteBlockingState();
  dismissSessionEndToast();
}

// Serves as both start and edit. With the same identifier the input is swapped in place, so the
// phase and the elapsed time carry on and a paused session stays paused. With another identifier,
// or no session, a new one begins.
void Focus::updateSession(const SessionInput& input) {
  if (!lifecycle_ || lifecycle_->session.id != input.id) {
    if (lifecycle_) tearDownSession(TeardownReason::replaced);
    beginSession(input);
    return;
  }
  lifecycle_->session = input;
  sessionClock_->sessionDuration = input.duration;
  // An edit can make the session shorter than the time already spent. With 1500 seconds elapsed
  // and a new duration of 1200, the session completes at once; equal values complete it too.
  // Without a duration there is no limit and this test is skipped.
  if (input.duration && *input.duration <= sessionClock_->elapsedTime) {
    auto ended = *lifecycle_;
    tearDownSession(TeardownReason::completed);
    presentSessionEnd(ended, false);
    return;
  }
  refreshStatusItem();
  updateOverlays(std::nullopt);
  websiteBlocker_->refreshWebsiteBlockingState();
}

// Ends the session whatever its phase, and does nothing when none is active, so repeated calls are
// harmless. It shows no end message: callers that want one copy lifecycle_ beforehand and call
// presentSessionEnd afterwards.
void Focus::tearDownSession(TeardownReason reason) {
  if (!lifecycle_) return;
  Log::logger::info(Log::Domains::App{}, "Tearing down Focus session", nullptr, false,
                    [reason](Log::MessageEvent& event) {
                      event.metadata().set("Reason", Log::MetadataValue(std::string(rawValue(reason))));
                    });
  // When another session takes over, the apps closed by the old one are not brought back.
  // Completion and cancelling restore them if the session asked for it.
  if (lifecycle_->session.restoreApps && reason != TeardownReason::replaced) appBlocker_->restoreTerminatedApps();
  appBlocker_->reset(true);
  websiteBlocker_->reset();
  stopObservingWebsiteBlockedActivity();
  glowOverlay().hide(1, nullptr);
  // Reads the session: the lifecycle is still active here.
  websiteBlocker_->requestWebsiteRestoreAndStop();
  dismissSessionEndToast();
  // Cleared before the clock stops, so a tick or duration callback arriving from the clock after
  // this point finds no session and returns.
  lifecycle_.reset();
  sessionClock_->stop(true);
  if (statusItemController_) {
    // The member is emptied before remove runs, so code reached from the removal sees no status
    // item and can't remove it a second time.
    auto item = std::move(statusItemController_);
    statusItemController_.reset();
    item->remove();
  }
}

// Without a duration the pause is open-ended and a reminder is scheduled. With one, the clock asks
// for the resume through onAutoResumeRequested, and a reminder left from an earlier open-ended
// pause is cancelled. Calling it while paused replaces the pause, which is how one kind changes
// into the other.
void Focus::pauseSession(std::optional<double> duration) {
  if (!lifecycle_) return;
  lifecycle_->phase = Paused{duration};
  sessionClock_->pause(duration);
  if (!duration) {
    notificationsController_->scheduleLongPauseReminder(lifecycle_->session.id);
  } else {
    notificationsController_->cancelLongPauseReminder();
  }
  refreshStatusItem();
  updateOverlays(std::nullopt);
  websiteBlocker_->refreshWebsiteBlockingState();
}

void Focus::resumeSession() {
  // Leaving early while running lets the automatic resume and a manual one arrive in either order
  // without resuming the clock twice.
  if (!lifecycle_ || isRunning(lifecycle_->phase)) return;
  lifecycle_->phase = Running{};
  sessionClock_->resume();
  cancelLongPauseReminder();
  refreshStatusItem();
  updateOverlays(std::nullopt);
  websiteBlocker_->refreshWebsiteBlockingState();
}

// Combines the session's input with the clock's current readings into one value that can outlive
// the session. The result is nullopt exactly when no session is active, and callers use that as
// their test.
std::optional<Focus::SessionSnapshot> Focus::makeSnapshot() const {
  if (!lifecycle_) return std::nullopt;
  const auto& session = lifecycle_->session;
  SessionSnapshot snapshot;
  snapshot.id = session.id;
  snapshot.title = session.title;
  snapshot.mode = session.mode;
  // A running session is reported as idle. The states handled by rawValue are idle, paused and
  // completed, so a reader of the snapshot must not take idle to mean that no session exists.
  snapshot.state = isRunning(lifecycle_->phase) ? SessionState::idle : SessionState::paused;
  snapshot.duration = session.duration;
  snapshot.elapsedTime = sessionClock_->elapsedTime;
  if (sessionClock_->sessionDuration) {
    // Held at zero because a tick can land past the end: a duration of 1500 with 1501.2 elapsed
    // gives 0 and not -1.2. Without a duration the remaining time stays unset.
    snapshot.timeRemaining = std::max(0.0, *sessionClock_->sessionDuration - sessionClock_->elapsedTime);
  }
  snapshot.pauseDuration = sessionClock_->pauseDuration;
  snapshot.pausedElapsedTime = sessionClock_->pausedElapsedTime;
  if (sessionClock_->pauseDuration) {
    snapshot.pauseTimeRemaining = std::max(0.0, *sessionClock_->pauseDuration - sessionClock_->pausedElapsedTime);
  }
  snapshot.appBundleIdentifiers = session.appBundleIdentifiers;
  snapshot.websiteHosts = session.websiteHosts;
  return snapshot;
}

// Updates an existing status item but never creates one; ensureStatusItemController does that.
// With no session it removes the item instead.
void Focus::refreshStatusItem() {
  auto snapshot = makeSnapshot();
  if (!snapshot) {
    if (statusItemController_) {
      auto item = std::move(statusItemController_);
      statusItemController_.reset();
      item->remove();
    }
    return;
  }
  if (statusItemController_) statusItemController_->update(*snapshot);
}

// Starts an owner callback as a main actor task and returns without waiting for it. The result is
// not reported to the caller: a failure is logged under the given message and goes no further.
void Focus::runOwnerCallback(std::function<Async<void>()> call, std::string errorMessage) {
  MainActor::startTask(
      [call = std::move(call), errorMessage = std::move(errorMessage)]() -> Async<void> {
        try {
          // The call sits inside the try as well, so an exception thrown before the first
          // suspension is logged like one thrown while awaiting.
          auto calling = call();
          co_await std::move(calling);
        } catch (...) {
          Log::logger::error(Log::Domains::App{}, Log::Message(errorMessage), Foundation::currentError());
        }
      },
      "Focus owner callback");
}

// Can be called repeatedly, as an existing item is kept. A missing factory, or one that returns
// null, leaves the session without a status item, and the other methods allow for that.
void Focus::ensureStatusItemController() {
  if (statusItemController_) return;
  if (!environment_.makeStatusItem) return;
  auto item = environment_.makeStatusItem();
  if (!item) return;
  // The closures are in place before the item is stored, so an item reached through the member can
  // already react to clicks.
  installStatusItemClosures(*item);
  statusItemController_ = std::move(item);
}

// Connects the item's actions to this object. Pause, resume, complete and cancel go to the owner's
// callback when one is set, and then nothing changes here until the owner acts; without a callback
// the change is made locally.
void Focus::installStatusItemClosures(FocusStatusItem& item) {
  std::weak_ptr<Focus> weak = weak_from_this();
  item.onPause = [weak](std::optional<double> duration) {
    auto self = weak.lock();
    if (!self) return;
    if (auto callback = self->callbacks.onPauseRequested) {
      self->runOwnerCallback([callback, duration] { return callback(duration); },
                             "Failed to pause Focus session from status item");
    } else {
      self->pauseSession(duration);
    }
  };
  item.onResume = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto callback = self->callbacks.onResumeRequested) {
      self->runOwnerCallback(callback, "Failed to resume Focus session from status item");
    } else {
      self->resumeSession();
    }
  };
  item.onEdit = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Taken at the moment of the click, so the editor gets the values the user saw even if the
    // session changes before the task runs.
    auto snapshot = self->makeSnapshot();
    if (!snapshot) {
      Log::logger::warning(Log::Domains::App{}, "Focus edit requested but no active session is available");
      return;
    }
    // The task holds the controller and looks the callback up when it runs.
    MainActor::startTask(
        [self, snapshot = *snapshot]() -> Async<void> {
          auto callback = self->callbacks.onEditRequested;
          if (!callback) {
            Log::logger::info(Log::Domains::App{}, "Focus edit requested but callback is not configured");
            co_return;
          }
          try {
            auto calling = callback(snapshot);
            co_await std::move(calling);
          } catch (...) {
            Log::logger::error(Log::Domains::App{}, "Failed to edit Focus session from status item",
                               Foundation::currentError());
          }
        },
        "Focus edit");
  };
  item.onComplete = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto callback = self->callbacks.onCompleteRequested) {
      self->runOwnerCallback(callback, "Failed to complete Focus session from status item");
    } else if (self->lifecycle_) {
      auto ended = *self->lifecycle_;
      self->tearDownSession(TeardownReason::completed);
      self->presentSessionEnd(ended, false);
    }
  };
  item.onCancel = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto callback = self->callbacks.onCancelRequested) {
      self->runOwnerCallback(callback, "Failed to cancel Focus session from status item");
    } else {
      // Cancelling ends the session without presenting an end, unlike completing.
      self->tearDownSession(TeardownReason::cancelled);
    }
  };
  item.onDetachFromMenuBar = [weak] {
    auto self = weak.lock();
    if (!self) return;
    auto callback = self->callbacks.onDetachFromMenuBarRequested;
    if (!callback) {
      // Moving the pointer out leaves the member empty, so later refreshes skip the item. The
      // session itself goes on.
      if (auto item = std::move(self->statusItemController_)) item->remove();
      return;
    }
    // The item stays until the owner's callback has finished. If that fails, the task returns
    // early and the session keeps its place in the menu bar.
    MainActor::startTask(
        [weak, callback]() -> Async<void> {
          try {
            auto calling = callback();
            co_await std::move(calling);
          } catch (...) {
            Log::logger::error(Log::Domains::App{}, "Failed to detach Focus session from menu bar",
                               Foundation::currentError());
            co_return;
          }
          // The task holds no strong reference while it waits, so the object may be gone by now
          // and has to be locked again.
          auto self = weak.lock();
          if (!self) co_return;
          if (auto item = std::move(self->statusItemController_)) item->remove();
        },
        "Focus detach");
  };
  item.onHoverChanged = [weak](bool hovering) {
    auto self = weak.lock();
    if (!self) return;
    auto granularity =
        hovering ? SessionClock::DisplayTickGranularity::second : SessionClock::DisplayTickGranularity::fiveSeconds;
    if (self->sessionClock_->displayTickGranularity == granularity) return;
    self->sessionClock_->displayTickGranularity = granularity;
    // Ticking by hand refreshes the shown time at once, so the change of rate doesn't wait for the
    // next tick.
    if (self->sessionClock_->onTick) self->sessionClock_->onTick();
  };
}

// Unlike resume and completion, a restart has no local fallback: without an owner callback the
// request is logged and dropped.
void Focus::requestSessionRestart(std::string errorMessage) {
  auto callback = callbacks.onRestartRequested;
  if (!callback) {
    Log::logger::info(Log::Domains::App{}, "Focus restart requested but callback is not configured");
    return;
  }
  runOwnerCallback(callback, std::move(errorMessage));
}

void Focus::requestResume(std::string logFailureMessage) {
  auto callback = callbacks.onResumeRequested;
  if (!callback) {
    resumeSession();
    return;
  }
  runOwnerCallback(callback, std::move(logFailureMessage));
}

// The owner's callback takes precedence whatever the flag says. The flag decides whether the
// session may be completed here when no callback is set.
void Focus::requestSessionCompletion(bool fallbackToLocalCompletion, std::string errorMessage) {
  if (auto callback = callbacks.onCompleteRequested) {
    runOwnerCallback(callback, std::move(errorMessage));
    return;
  }
  if (!fallbackToLocalCompletion || !lifecycle_) return;
  auto ended = *lifecycle_;
  tearDownSession(TeardownReason::completed);
  presentSessionEnd(ended, false);
}

// Created on first use and then kept. The factory may be missing or return null; the built-in
// overlay steps in for both, so the returned reference is valid.
FocusGlow& Focus::glowOverlay() {
  if (!glowOverlay_) {
    if (environment_.makeGlowOverlay) glowOverlay_ = environment_.makeGlowOverlay();
    if (!glowOverlay_) glowOverlay_ = std::make_shared<FocusGlowOverlay>(environment_.clock);
  }
  return *glowOverlay_;
}

// Converts a position measured down from the top into an origin measured up from the bottom. With
// a union reaching up to 1080, a window at y 100 and 600 high gets 1080 - 100 - 600 = 380. Without
// a usable union there is nothing to measure from, so the result is nullopt.
std::optional<Foundation::CGRect> Focus::windowFrame(const FocusWindowGeometry& geometry,
                                                     const Foundation::CGRect& screensUnion) {
  if (Foundation::CGRectIsNull(screensUnion) || !(screensUnion.size.height > 0)) return std::nullopt;
  double y = Foundation::CGRectGetMaxY(screensUnion) - geometry.position.y - geometry.size.height;
  return Foundation::CGRect{{geometry.position.x, y}, geometry.size};
}

// Starts from the null rectangle, which unionRect treats as neutral. An empty list therefore gives
// the null rectangle, and windowFrame turns that down.
Foundation::CGRect Focus::screensUnionFrame(const std::vector<FocusScreen>& screens) {
  auto result = Foundation::CGRectNull;
  for (const auto& screen : screens) result = unionRect(result, screen.frame);
  return result;
}

Foundation::CGRect Focus::screensUnionFrame() const {
  if (!environment_.screens) return Foundation::CGRectNull;
  return screensUnionFrame(environment_.screens->screens());
}

std::optional<Foundation::CGRect> Focus::focusedWindowFrame(const AppKit::NSRunningApplication& app) const {
  if (!environment_.accessibility) return std::nullopt;
  auto geometry = environment_.accessibility->focusedWindow(app.processIdentifier);
  if (!geometry) return std::nullopt;
  return windowFrame(*geometry, screensUnionFrame());
}

// Picks the screen in order of preference: the one holding the app's focused window, the one under
// the mouse, then the main screen. The later choices cover apps without a readable window and
// frames that match no screen.
std::optional<FocusScreen> Focus::screenForApplication(const AppKit::NSRunningApplication& app) const {
  if (!environment_.screens) return std::nullopt;
  if (auto frame = focusedWindowFrame(app)) {
    // Back into the top-left coordinates accessibility reported.
    auto unionFrame = screensUnionFrame();
    // The reverse of the step in windowFrame: with the same union, 1080 - 380 - 600 gives back the
    // 100 first reported.
    Foundation::CGRect topLeft{
        {frame->origin.x, Foundation::CGRectGetMaxY(unionFrame) - frame->origin.y - frame->size.height}, frame->size};
    if (auto screen = environment_.screens->screenForTopLeftFrame(topLeft)) return screen;
  }
  if (auto screen = environment_.screens->screenContainingMouse()) return screen;
  return environment_.screens->mainScreen();
}

// Spells a duration in hours and minutes and drops leftover seconds. 5400 gives "1 hour 30
// minutes", 3659 gives "1 hour" and 59 gives "Less than a minute".
std::string Focus::formattedDuration(double seconds) {
  auto n = wholeSeconds(seconds);
  auto hours = n / 3600;
  auto rest = n - 3600 * hours;
  std::vector<std::string> parts;
  if (n >= 3600) parts.push_back(hours == 1 ? std::string("1 hour") : fmt::format("{} hours", hours));
  if (rest >= 60) parts.push_back(rest < 120 ? std::string("1 minute") : fmt::format("{} minutes", rest / 60));
  if (parts.empty()) return "Less than a minute";
  std::string text = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) text += " " + parts[i];
  return text;
}

// The fields change meaning at one hour: minutes and seconds below it, hours and minutes from
// there on. 3599 gives "59:59" and 3600 gives "01:00", so 90 and 5400 seconds both read "01:30".
std::string Focus::formattedClock(double seconds) {
  auto n = wholeSeconds(seconds);
  if (n < 3600) return fmt::format("{:02d}:{:02d}", n / 60, n % 60);
  return fmt::format("{:02d}:{:02d}", n / 3600, (n % 3600) / 60);
}

}  // namespace tolvane
