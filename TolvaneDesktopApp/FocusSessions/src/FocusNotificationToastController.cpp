/*
 * Models a toast from its placement on a screen to its close handler: automatic hiding that waits
 * while the pointer is over it, action buttons with a hover countdown, and a fade at the end.
 * Waiting is done in main actor tasks that hold the toast weakly and end quietly when cancelled.
 * Every way of closing goes through close, which accepts the first reason and ignores later ones,
 * and finishClose then runs the handler.
 */
#include "TolvaneDesktopApp/FocusSessions/FocusNotificationToastController.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane {

namespace {

Duration toastSecondsDuration(double seconds) {
  // Bounded because converting a count the target type can't hold is undefined. The order of the
  // arguments also turns a NaN into 0, since comparisons with it are false.
  auto bounded = std::max(0.0, std::min(seconds, 1.0e9));
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(bounded));
}

double toastSeconds(Duration duration) { return std::chrono::duration<double>(duration).count(); }

// Rounds to the nearest whole point, halves away from zero.
double toastRoundedPoint(double value) { return std::round(value); }

}  // namespace

FocusNotificationToastController::FocusNotificationToastController(ToastPresentation presentation,
                                                                   std::shared_ptr<const Clock> clock,
                                                                   std::shared_ptr<FocusScreens> screens, double height)
    : presentation_(std::move(presentation)),
      clock_(clock ? std::move(clock) : continuousClock()),
      screens_(std::move(screens)),
      height_(height) {
  // The titles and enabled flags run parallel to the actions, so one index serves all three. They
  // are copies because a countdown changes them while the presentation keeps the original.
  for (const auto& action : presentation_.actions) {
    titles_.push_back(action.title);
    enabled_.push_back(true);
  }
  progressBarVisible_ = presentation_.autoHideTimeout.has_value();
}

FocusNotificationToastController::~FocusNotificationToastController() {
  if (autoHideTask_) autoHideTask_->cancel();
  if (fadeTask_) fadeTask_->cancel();
  cancelDelayedActions();
}

// Without a given screen the main one is used, then the one under the mouse. If there is none, the
// toast stays hidden and no timer starts.
void FocusNotificationToastController::show(std::optional<FocusScreen> screen) {
  if (isClosed_) return;
  if (!screen && screens_) screen = screens_->mainScreen();
  if (!screen && screens_) screen = screens_->screenContainingMouse();
  if (!screen) return;
  const auto& visible = screen->visibleFrame;
  double x = toastRoundedPoint(Foundation::CGRectGetMidX(visible) - kWidth * 0.5);
  // The y axis points up, so the height and a 10-point margin are taken off the top edge. With a
  // visible top of 875 and a height of 80, the origin lies at 785.
  double y = toastRoundedPoint(Foundation::CGRectGetMaxY(visible) - height_ - 10);
  frame_ = Foundation::CGRect{{x, y}, {kWidth, height_}};
  isShown_ = true;
  // Faded in over `kFadeIn`; the model keeps the end value.
  alpha_ = 1;
  scheduleAutoHide(presentation_.autoHideTimeout);
}

// Replaces the earlier schedule, including time saved by a hover. Without a positive timeout the
// toast stays until something closes it, and the progress bar is hidden.
void FocusNotificationToastController::scheduleAutoHide(std::optional<double> timeout) {
  if (autoHideTask_) autoHideTask_->cancel();
  autoHideTask_.reset();
  autoHideDeadline_.reset();
  remainingAutoHideTime_.reset();
  if (!timeout || !(*timeout > 0)) {
    progressBarVisible_ = false;
    return;
  }
  progressBarVisible_ = true;
  startAutoHideTask(toastSecondsDuration(*timeout));
  // The task is started first because pauseAutoHide works out the remaining time from the deadline
  // it sets. The full timeout is then saved until the pointer leaves.
  if (isHovered_) pauseAutoHide();
}

void FocusNotificationToastController::startAutoHideTask(Duration duration) {
  // The deadline is kept beside the task because a sleeping task can't tell how much time it has
  // left.
  autoHideDeadline_ = clock_->now() + duration;
  std::weak_ptr<FocusNotificationToastController> weak = weak_from_this();
  autoHideTask_ = MainActor::startTask(
      [weak, clock = clock_, duration]() -> Async<void> {
        try {
          co_await clock->sleep(duration);
        } catch (const Foundation::CancellationError&) {
          co_return;
        }
        if (auto self = weak.lock()) self->close(ToastCloseReason::autoHide);
      },
      "Focus toast auto-hide");
}

// Turns the deadline into a remaining time and cancels the task. A 10-second toast hovered after 4
// seconds keeps 6. With no deadline it returns, so a repeated hover doesn't overwrite the saved
// time.
void FocusNotificationToastController::pauseAutoHide() {
  if (!autoHideDeadline_) return;
  auto left = *autoHideDeadline_ - clock_->now();
  remainingAutoHideTime_ = std::max(0.0, toastSeconds(left));
  if (autoHideTask_) autoHideTask_->cancel();
  autoHideTask_.reset();
  autoHideDeadline_.reset();
}

void FocusNotificationToastController::resumeAutoHide() {
  if (!remainingAutoHideTime_) return;
  auto remaining = *remainingAutoHideTime_;
  remainingAutoHideTime_.reset();
  // The pointer may have arrived just as the time ran out; the toast then closes as soon as the
  // pointer leaves.
  if (!(remaining > 0)) {
    close(ToastCloseReason::autoHide);
    return;
  }
  startAutoHideTask(toastSecondsDuration(remaining));
}

void FocusNotificationToastController::hoverChanged(bool hovered) {
  if (isClosed_) return;
  isHovered_ = hovered;
  dismissButtonVisible_ = hovered;
  if (hovered) {
    pauseAutoHide();
  } else {
    resumeAutoHide();
  }
}

void FocusNotificationToastController::pressDismissButton() {
  if (isClosed_) return;
  close(ToastCloseReason::dismissButton);
}

void FocusNotificationToastController::pressAction(std::size_t index) {
  if (isClosed_ || index >= presentation_.actions.size() || !enabled_[index]) return;
  // A copy: the handler may replace this toast.
  auto action = presentation_.actions[index];
  if (action.handler) action.handler();
  // If the handler has already closed the toast, this call does nothing and the handler's reason
  // stands.
  if (action.closesToastAutomatically) close(ToastCloseReason::action);
}

// Gives a button with a hover delay a countdown in its title, during which it can't be pressed.
// Leaving cancels the countdown and restores title and button, and the next hover starts again
// from the full delay. Buttons without a delay are not affected.
void FocusNotificationToastController::actionHoverChanged(std::size_t index, bool hovered) {
  if (isClosed_ || index >= presentation_.actions.size()) return;
  const auto& delay = presentation_.actions[index].hoverDelay;
  if (!delay) return;
  if (!hovered) {
    if (auto found = countdowns_.find(index); found != countdowns_.end()) {
      if (found->second->task) found->second->task->cancel();
      found->second->task.reset();
      enabled_[index] = true;
      titles_[index] = found->second->originalTitle;
    }
    return;
  }
  // The lookup inserts a null pointer on the first hover. Later hovers reuse the entry, because by
  // then titles_ may hold a number and the original title must not be read from it again.
  auto& countdown = countdowns_[index];
  if (countdown) {
    if (countdown->task) countdown->task->cancel();
  } else {
    countdown = std::make_shared<Countdown>();
    countdown->originalTitle = titles_[index];
    countdown->delay = *delay;
  }
  enabled_[index] = false;
  // Whole seconds, rounded up, at least one.
  auto bounded = std::max(1.0, std::min(std::ceil(countdown->delay), 3600.0));
  int n = static_cast<int>(bounded);
  titles_[index] = std::to_string(n);
  std::weak_ptr<FocusNotificationToastController> weak = weak_from_this();
  // The countdown owns the task, so the task refers back to it weakly; a strong reference would
  // keep the two alive through each other.
  std::weak_ptr<Countdown> weakCountdown = countdown;
  countdown->task = MainActor::startTask(
      [weak, weakCountdown, clock = clock_, index, n]() mutable -> Async<void> {
        while (true) {
          try {
            co_await clock->sleep(std::chrono::seconds(1));
          } catch (const Foundation::CancellationError&) {
            co_return;
          }
          auto self = weak.lock();
          auto countdown = weakCountdown.lock();
          // The entry is gone once cancelDelayedActions has cleared the map, and then there is no
          // title left to restore.
          if (!self || !countdown) co_return;
          --n;
          if (n > 0) {
            self->titles_[index] = std::to_string(n);
            continue;
          }
          countdown->task.reset();
          self->enabled_[index] = true;
          self->titles_[index] = countdown->originalTitle;
          co_return;
        }
      },
      "Focus toast countdown");
}

void FocusNotificationToastController::cancelDelayedActions() {
  for (auto& [index, countdown] : countdowns_) {
    if (countdown->task) countdown->task->cancel();
  }
  countdowns_.clear();
}

std::string FocusNotificationToastController::actionTitle(std::size_t index) const {
  return index < titles_.size() ? titles_[index] : std::string();
}

bool FocusNotificationToastController::isActionEnabled(std::size_t index) const {
  return index < enabled_.size() && enabled_[index];
}

// Action and automatic closes fade out first, while other reasons finish at once. The flag is set
// before anything else, so input during the fade is ignored and a second close can't start.
void FocusNotificationToastController::close(ToastCloseReason reason) {
  if (isClosed_) return;
  isClosed_ = true;
  if (autoHideTask_) autoHideTask_->cancel();
  autoHideTask_.reset();
  cancelDelayedActions();
  std::optional<double> fade;
  if (reason == ToastCloseReason::action) fade = kActionFadeOut;
  if (reason == ToastCloseReason::autoHide) fade = kAutoHideFadeOut;
  if (!fade) {
    finishClose(reason);
    return;
  }
  fadeOutDuration_ = fade;
  alpha_ = 0;
  // The close handler runs when the fade is over.
  std::weak_ptr<FocusNotificationToastController> weak = weak_from_this();
  fadeTask_ = MainActor::startTask(
      [weak, clock = clock_, duration = toastSecondsDuration(*fade), reason]() -> Async<void> {
        try {
          co_await clock->sleep(duration);
        } catch (const Foundation::CancellationError&) {
          co_return;
        }
        if (auto self = weak.lock()) self->finishClose(reason);
      },
      "Focus toast fade-out");
}

// The toast counts as shown until the fade is over. The handler is moved out before it is called,
// so it runs at most once and may replace or release what the toast held.
void FocusNotificationToastController::finishClose(ToastCloseReason reason) {
  isShown_ = false;
  alpha_ = 0;
  auto onClose = std::move(onClose_);
  onClose_ = nullptr;
  if (onClose) onClose(reason);
}

}  // namespace tolvane
