/*
 * Keeps the state of an overlay that covers a blocked app's window: its frame, message, opacity
 * and optional snooze. A successful show fills that state and follows the window through
 * accessibility notifications, and hide stops the tracking and clears the app at once or after a
 * fade. The stored app marks the overlay as active, so snooze presses and window changes are
 * ignored once it is cleared.
 */
#include "TolvaneDesktopApp/FocusSessions/FocusAppOverlay.hpp"

#include <chrono>
#include <utility>

#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

FocusAppOverlay::FocusAppOverlay(
    std::shared_ptr<const Clock> clock, std::shared_ptr<FocusAccessibility> accessibility,
    std::function<std::optional<Foundation::CGRect>(const AppKit::NSRunningApplication&)> frameOf)
    : clock_(clock ? std::move(clock) : continuousClock()),
      accessibility_(std::move(accessibility)),
      frameOf_(std::move(frameOf)) {}

// Falls back from the localized name to the bundle identifier and then to a general phrase, since
// an app may have neither.
std::string FocusAppOverlay::message(const AppKit::NSRunningApplication& app) {
  std::string name = app.localizedName.value_or(app.bundleIdentifier.value_or("This app"));
  return name + " has been blocked by Tolvane";
}

std::optional<std::string> FocusAppOverlay::snoozeButtonTitle() const {
  if (!snoozeDuration_) return std::nullopt;
  return "Snooze for " + Focus::formattedDuration(*snoozeDuration_);
}

// The frame is looked up before anything is changed, so a false result leaves the earlier state as
// it was. A successful call can follow another directly and then moves the overlay to the new app.
bool FocusAppOverlay::show(const AppKit::NSRunningApplication& app, std::optional<double> snoozeDuration) {
  auto frame = frameOf_ ? frameOf_(app) : std::nullopt;
  if (!frame) return false;
  app_ = app;
  message_ = message(app);
  snoozeDuration_ = snoozeDuration;
  // A fade from an earlier hide may still be pending. Its timer would clear the new app and hide
  // the overlay again, so it is stopped here.
  invalidate(hideCompletionTimer_);
  isVisible_ = true;
  frame_ = *frame;
  opacity_ = 1;
  // Follows the covered application's window while it moves or resizes.
  windowTracking_.reset();
  if (accessibility_) {
    std::weak_ptr<FocusAppOverlay> weak = weak_from_this();
    auto registration = accessibility_->observeWindowChanges(app.processIdentifier, [weak] {
      if (auto self = weak.lock()) self->windowChanged();
    });
    if (registration) {
      windowTracking_ = std::move(*registration);
    } else {
      Log::logger::debug(Log::Domains::App{}, "Focus app overlay couldn't observe window updates", nullptr, false,
                         [&app](Log::MessageEvent& event) {
                           if (app.bundleIdentifier)
                             event.metadata().set("App", Log::MetadataValue(*app.bundleIdentifier));
                         });
    }
  }
  return true;
}

void FocusAppOverlay::windowChanged() {
  if (!app_ || !frameOf_) return;
  // When the window can't be read for a moment, the last known frame is kept.
  if (auto frame = frameOf_(*app_)) frame_ = *frame;
}

void FocusAppOverlay::pressSnooze() {
  if (!app_ || !snoozeDuration_ || !onSnooze) return;
  // The handler may hide the overlay, which empties app_, so it is given a local copy.
  auto app = *app_;
  onSnooze(app, *snoozeDuration_);
}

// The tracking ends at once in both cases. With animation, the app and the visible flag stay for
// another 500 milliseconds until the timer fires, and a show within that time cancels the timer.
void FocusAppOverlay::hide(bool animated) {
  windowTracking_.reset();
  invalidate(hideCompletionTimer_);
  if (!animated) {
    finishHide();
    return;
  }
  opacity_ = 0;
  std::weak_ptr<FocusAppOverlay> weak = weak_from_this();
  hideCompletionTimer_ = FocusTimer::scheduled(clock_, std::chrono::milliseconds(500), false, [weak] {
    if (auto self = weak.lock()) self->handleHideAnimationCompletion();
  });
}

void FocusAppOverlay::handleHideAnimationCompletion() {
  invalidate(hideCompletionTimer_);
  finishHide();
}

void FocusAppOverlay::finishHide() {
  invalidate(hideCompletionTimer_);
  app_.reset();
  opacity_ = 0;
  isVisible_ = false;
}

}  // namespace tolvane
