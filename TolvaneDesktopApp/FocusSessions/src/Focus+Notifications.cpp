/*
 * Shows Focus toasts one at a time and wires their buttons to the controller's callbacks. The
 * static builders only fill in a ToastPresentation; present() replaces whatever toast is up and
 * installs the close handler that decides whether a dismissal or timeout is acted on. The long
 * pause reminder is a cancellable sleeping task that ends in that same present(). The Focus
 * methods further down choose the moment, the screen and the actions, and carry out completing a
 * session or reopening an app. Button closures hold the controller weakly and read the callbacks
 * when clicked, so a click after its destruction does nothing.
 */
#include "TolvaneDesktopApp/FocusSessions/Focus+Notifications.hpp"

#include <chrono>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+AppBlocker.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusGlowOverlay.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kToastIcon = "icons/target-16";
constexpr std::string_view kSound = "Glass";

}  // namespace

Focus::NotificationsController::NotificationsController(
    std::shared_ptr<const Clock> clock, std::function<std::shared_ptr<FocusToast>(ToastPresentation)> makeToast,
    std::function<void(std::string_view)> playSound)
    : clock_(std::move(clock)), makeToast_(std::move(makeToast)), playSound_(std::move(playSound)) {}

// The sleeping task holds the clock but only a weak pointer to the controller, so destruction is
// possible during the wait; cancelling ends that wait early.
Focus::NotificationsController::~NotificationsController() {
  if (longPauseReminderTask_) longPauseReminderTask_->cancel();
}

ToastPresentation Focus::NotificationsController::timeIsUpToast(std::vector<ToastAction> actions) {
  ToastPresentation toast;
  // Same kind as sessionCompletedToast(), so one closeActiveToast(ToastKind::sessionCompleted,
  // ...) removes either of the two.
  toast.kind = ToastKind::sessionCompleted;
  toast.style = ToastStyle::success;
  toast.title = "Focus session is up.";
  toast.message = "You can restart if you need more time, or complete the session.";
  toast.icon = std::string(kToastIcon);
  // When this timeout runs out, the onAutoHide attached in presentSessionEnd() requests
  // completion, so a toast left unanswered completes the session.
  toast.autoHideTimeout = 45;
  toast.actions = std::move(actions);
  return toast;
}

ToastPresentation Focus::NotificationsController::sessionCompletedToast() {
  ToastPresentation toast;
  toast.kind = ToastKind::sessionCompleted;
  toast.style = ToastStyle::success;
  toast.title = "Focus session completed";
  toast.message = "You stayed focused.";
  toast.icon = std::string(kToastIcon);
  toast.autoHideTimeout = 5;
  return toast;
}

ToastPresentation Focus::NotificationsController::longPauseToast(std::vector<ToastAction> actions) {
  ToastPresentation toast;
  toast.kind = ToastKind::longPause;
  toast.style = ToastStyle::failure;
  toast.title = "Forgot to resume?";
  // Fixed text, while the real delay comes from kLongPauseReminderSeconds; change the two
  // together. No autoHideTimeout is set here, so the field keeps its default.
  toast.message = "You've been paused for 5 minutes.";
  toast.icon = std::string(kToastIcon);
  toast.actions = std::move(actions);
  return toast;
}

ToastPresentation Focus::NotificationsController::blockedAppToast(const std::string& name,
                                                                  std::optional<std::string> icon,
                                                                  std::vector<ToastAction> actions) {
  ToastPresentation toast;
  toast.kind = ToastKind::blockedApp;
  toast.style = ToastStyle::warning;
  toast.title = name + " is Blocked";
  toast.message = "Tolvane Focus is blocking " + name;
  toast.icon = std::move(icon);
  toast.autoHideTimeout = 4;
  toast.actions = std::move(actions);
  return toast;
}

void Focus::NotificationsController::playGlass() {
  if (playSound_) playSound_(kSound);
}

void Focus::NotificationsController::present(ToastPresentation presentation, std::optional<FocusScreen> screen) {
  // No queue: the newest toast wins at once.
  if (activeToastController_) {
    // The member is emptied before close() runs, so the old toast's close handler no longer finds
    // itself active and returns without calling onDismiss or onAutoHide.
    auto previous = std::move(activeToastController_);
    activeToastController_.reset();
    previous->close(ToastCloseReason::replaced);
  }
  if (!makeToast_) return;
  // Both callbacks are copied out first because the presentation is moved into makeToast_ just
  // below.
  auto onDismiss = presentation.onDismiss;
  auto onAutoHide = presentation.onAutoHide;
  auto toast = makeToast_(std::move(presentation));
  if (!toast) return;
  std::weak_ptr<NotificationsController> weak = weak_from_this();
  // The toast stores this handler, so a strong pointer to itself inside it would form a cycle and
  // keep the toast alive.
  std::weak_ptr<FocusToast> weakToast = toast;
  toast->setOnClose([weak, weakToast, onDismiss, onAutoHide](ToastCloseReason reason) {
    auto self = weak.lock();
    auto toast = weakToast.lock();
    // Only the toast that is still active may act on its closing. One that was replaced, or closed
    // through closeActiveToast(), has already been taken out of the member and stops here.
    if (!self || !toast || self->activeToastController_ != toast) return;
    // Cleared before the callbacks, since a callback may present another toast; a reset after them
    // would drop that new toast instead of this one.
    self->activeToastController_.reset();
    if (reason == ToastCloseReason::dismissButton && onDismiss) onDismiss();
    if (reason == ToastCloseReason::autoHide && onAutoHide) onAutoHide();
  });
  // Stored before show(), so a close arriving while the toast is being shown already passes the
  // identity check in the handler.
  activeToastController_ = toast;
  toast->show(std::move(screen));
}

// Closes the active toast only if it is of the given kind, so cancelling a long pause reminder
// leaves a blocked app toast up. As the member is emptied first, the toast's onDismiss and
// onAutoHide do not run, whatever reason is passed.
void Focus::NotificationsController::closeActiveToast(ToastKind kind, ToastCloseReason reason) {
  if (!activeToastController_ || activeToastController_->presentation().kind != kind) return;
  auto toast = std::move(activeToastController_);
  activeToastController_.reset();
  toast->close(reason);
}

void Focus::NotificationsController::scheduleLongPauseReminder(const std::string& sessionId) {
  // Leaves at most one reminder pending, and also closes a long pause toast still showing from an
  // earlier one.
  cancelLongPauseReminder();
  std::weak_ptr<NotificationsController> weak = weak_from_this();
  longPauseReminderTask_ = MainActor::startTask(
      [weak, clock = clock_, sessionId]() -> Async<void> {
        try {
          // The cast drops any fraction of a second from the constant.
          co_await clock->sleep(std::chrono::seconds(static_cast<int>(kLongPauseReminderSeconds)));
        } catch (const Foundation::CancellationError&) {
          co_return;
        }
        // Cancellation can arrive after the sleep has ended normally but before this point, in
        // which case no exception was thrown; without this check a cancelled reminder would still
        // appear.
        if (CurrentTask::isCancelled()) co_return;
        // Locked only after the sleep, so the waiting task does not keep the controller alive.
        auto self = weak.lock();
        if (!self) co_return;
        // Dropped before the toast: its "Dismiss" arms a new reminder.
        self->longPauseReminderTask_.reset();
        self->showLongPauseReminder(sessionId);
      },
      "Focus long pause reminder");
}

void Focus::NotificationsController::cancelLongPauseReminder() {
  if (longPauseReminderTask_) longPauseReminderTask_->cancel();
  longPauseReminderTask_.reset();
  closeActiveToast(ToastKind::longPause, ToastCloseReason::programmatic);
}

void Focus::NotificationsController::showLongPauseReminder(const std::string& sessionId) {
  // Reported before the toast is built. This call and both buttons pass on the session id given
  // when the reminder was scheduled, not that of whichever session is current by then.
  if (callbacks.onLongPauseReminderNotification) callbacks.onLongPauseReminderNotification(sessionId);
  std::weak_ptr<NotificationsController> weak = weak_from_this();
  std::vector<ToastAction> actions;
  actions.push_back({"Resume", true, std::nullopt, [weak, sessionId] {
                       auto self = weak.lock();
                       if (self && self->callbacks.onLongPauseResume) self->callbacks.onLongPauseResume(sessionId);
                     }});
  actions.push_back({"Dismiss", true, std::nullopt, [weak, sessionId] {
                       auto self = weak.lock();
                       if (self && self->callbacks.onLongPauseDismiss) self->callbacks.onLongPauseDismiss(sessionId);
                     }});
  playGlass();
  present(longPauseToast(std::move(actions)), std::nullopt);
}

// "Restart" is offered only for a session with a duration; an open-ended one gets "Complete"
// alone.
std::vector<ToastAction> Focus::NotificationsController::sessionEndActions(const std::string& sessionId,
                                                                           bool hasDuration) {
  std::weak_ptr<NotificationsController> weak = weak_from_this();
  std::vector<ToastAction> actions;
  if (hasDuration) {
    actions.push_back({"Restart", true, std::nullopt, [weak, sessionId] {
                         auto self = weak.lock();
                         if (self && self->callbacks.onSessionRestartRequested) {
                           self->callbacks.onSessionRestartRequested(sessionId);
                         }
                       }});
  }
  actions.push_back({"Complete", true, std::nullopt, [weak, sessionId] {
                       auto self = weak.lock();
                       if (self && self->callbacks.onSessionCompletionRequested) {
                         self->callbacks.onSessionCompletionRequested(sessionId);
                       }
                     }});
  return actions;
}

void Focus::showBlockedAppToast(const AppKit::NSRunningApplication& app) {
  std::string name = app.localizedName.value_or(app.bundleIdentifier.value_or("This app"));
  // Covers a name that is present but empty: value_or falls back only on a missing value, so an
  // empty localizedName ends up as "This app" even when there is a bundle identifier.
  if (name.empty()) name = "This app";
  auto screen = screenForApplication(app);
  glowOverlay().pulse(FocusColor::systemOrange, screen, nullptr);
  auto bundleIdentifier = app.bundleIdentifier;
  std::optional<std::string> path;
  if (app.bundleURL) path = app.bundleURL->path();
  std::vector<ToastAction> actions;
  // Snoozing needs both a snooze length in the session and an identifier to hand to the callback;
  // without either the toast appears with no action.
  if (lifecycle_ && lifecycle_->session.snoozeDuration && bundleIdentifier && !bundleIdentifier->empty()) {
    std::weak_ptr<NotificationsController> weak = notificationsController_;
    actions.push_back({"Snooze", true, 3.0, [weak, identifier = *bundleIdentifier, path] {
                         auto self = weak.lock();
                         if (self && self->callbacks.onBlockedAppSnooze)
                           self->callbacks.onBlockedAppSnooze(identifier, path);
                       }});
  }
  std::optional<std::string> icon;
  // The icon is given as the path of the app bundle itself; an app without a path gets no icon.
  if (path && !path->empty()) icon = *path;
  notificationsController_->playGlass();
  notificationsController_->present(NotificationsController::blockedAppToast(name, icon, std::move(actions)), screen);
}

void Focus::presentSessionEnd(const ActiveContext& ended, bool durationReached) {
  std::optional<FocusScreen> screen;
  if (environment_.screens) {
    screen = environment_.screens->mainScreen();
    if (!screen) screen = environment_.screens->screenContainingMouse();
  }
  glowOverlay().pulse(FocusColor::systemGreen, screen, nullptr);
  // A reminder armed during a pause would otherwise fire after the session has ended and replace
  // the toast presented below.
  notificationsController_->cancelLongPauseReminder();
  notificationsController_->closeActiveToast(ToastKind::sessionCompleted, ToastCloseReason::programmatic);
  ToastPresentation toast;
  if (durationReached) {
    toast = NotificationsController::timeIsUpToast(
        notificationsController_->sessionEndActions(ended.session.id, ended.session.duration.has_value()));
    std::weak_ptr<NotificationsController> weak = notificationsController_;
    // Using the dismiss button or letting the toast time out counts as "Complete". A toast that is
    // replaced or closed programmatically requests nothing, because its close handler returns
    // early.
    auto requestCompletion = [weak, sessionId = ended.session.id] {
      auto self = weak.lock();
      if (self && self->callbacks.onSessionCompletionRequested) self->callbacks.onSessionCompletionRequested(sessionId);
    };
    toast.onDismiss = requestCompletion;
    toast.onAutoHide = requestCompletion;
  } else {
    toast = NotificationsController::sessionCompletedToast();
  }
  notificationsController_->playGlass();
  notificationsController_->present(std::move(toast), screen);
}

// Takes down a pending or visible long pause reminder as well as either session end toast; a
// blocked app toast stays.
void Focus::dismissSessionEndToast() {
  notificationsController_->cancelLongPauseReminder();
  notificationsController_->closeActiveToast(ToastKind::sessionCompleted, ToastCloseReason::programmatic);
}

void Focus::cancelLongPauseReminder() { notificationsController_->cancelLongPauseReminder(); }

void Focus::completeSessionFromNotification(const std::string& sessionId) {
  // Ignores a button of a toast that belongs to another session than the current one. With no
  // lifecycle_ there is no id to compare, and the request goes ahead.
  if (lifecycle_ && lifecycle_->session.id != sessionId) return;
  requestSessionCompletion(true, "Failed to complete Focus session from notification");
}

void Focus::reopenBlockedApp(const std::string& bundleIdentifier, const std::optional<std::string>& appPath) {
  if (!environment_.workspace) return;
  std::optional<Foundation::URL> url;
  // The recorded path comes first because it names the very copy that was blocked; the lookup by
  // identifier is for apps blocked without a known path.
  if (appPath && !appPath->empty()) {
    url = Foundation::URL::fileURL(*appPath, true);
  } else {
    url = environment_.workspace->urlForApplication(bundleIdentifier);
  }
  if (!url) {
    Log::logger::warning(Log::Domains::App{}, "Unable to reopen snoozed app from Focus notification action", nullptr,
                         false, [&bundleIdentifier](Log::MessageEvent& event) {
                           event.metadata().set("Bundle ID", Log::MetadataValue(bundleIdentifier));
                         });
    return;
  }
  environment_.workspace->openApplication(
      *url, true, [bundleIdentifier, absolute = url->absoluteString()](Foundation::AnyError error) {
        if (!error) return;
        Log::logger::warning(Log::Domains::App{}, "Unable to reopen snoozed app from Focus notification action", error,
                             false, [&bundleIdentifier, &absolute](Log::MessageEvent& event) {
                               event.metadata().set("Bundle ID", Log::MetadataValue(bundleIdentifier));
                               event.metadata().set("URL", Log::MetadataValue(absolute));
                             });
      });
}

}  // namespace tolvane
