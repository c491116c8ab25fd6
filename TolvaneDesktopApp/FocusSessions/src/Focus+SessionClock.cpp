/*
 * Measures session and pause time by counting one-second timer firings, not by comparing clock
 * readings. pause() and resume() swap the two timers; elapsedTime survives the swap, so the
 * session count continues where it stopped, while the pause count restarts from 0. The owner
 * learns of progress and expiry through callbacks.
 */
#include "TolvaneDesktopApp/FocusSessions/Focus+SessionClock.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tolvane {

Focus::SessionClock::SessionClock(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

void Focus::SessionClock::stop(bool reset) {
  invalidate(sessionTickTimer_);
  invalidate(pauseTickTimer_);
  // Without reset the counts and durations stay readable after the timers stop.
  if (!reset) return;
  sessionDuration.reset();
  elapsedTime = 0;
  pauseDuration.reset();
  pausedElapsedTime = 0;
  displayTickGranularity = DisplayTickGranularity::fiveSeconds;
}

void Focus::SessionClock::start() { schedule(sessionTickTimer_, &SessionClock::handleSessionTimerFire); }

void Focus::SessionClock::pause(std::optional<double> duration) {
  pauseDuration = duration;
  pausedElapsedTime = 0;
  invalidate(sessionTickTimer_);
  schedule(pauseTickTimer_, &SessionClock::handlePauseTimerFire);
  if (onTick) onTick();
}

void Focus::SessionClock::resume() {
  pauseDuration.reset();
  pausedElapsedTime = 0;
  invalidate(pauseTickTimer_);
  schedule(sessionTickTimer_, &SessionClock::handleSessionTimerFire);
  if (onTick) onTick();
}

void Focus::SessionClock::schedule(std::shared_ptr<FocusTimer>& slot, void (SessionClock::*action)()) {
  // Keeps two timers from counting into the same slot.
  invalidate(slot);
  std::weak_ptr<SessionClock> weak = weak_from_this();
  slot = FocusTimer::scheduled(clock_, std::chrono::seconds(1), true, [weak, action] {
    if (auto self = weak.lock()) ((*self).*action)();
  });
}

void Focus::SessionClock::sendTickIfDue(double counted) {
  if (displayTickGranularity == DisplayTickGranularity::fiveSeconds) {
    // Whole seconds only: the count is a number of firings.
    auto whole = static_cast<std::int64_t>(std::floor(counted));
    // Counts 5 and 10 send a tick, 7 does not.
    if (whole % 5 != 0) return;
  }
  if (onTick) onTick();
}

void Focus::SessionClock::handleSessionTimerFire() {
  elapsedTime += 1;
  // With a duration of 60, the 60th firing reports the end instead of a tick. The timer runs on,
  // so the report repeats each second until the owner stops or pauses.
  if (sessionDuration && elapsedTime >= *sessionDuration) {
    if (onDurationReached) onDurationReached();
    return;
  }
  sendTickIfDue(elapsedTime);
}

void Focus::SessionClock::handlePauseTimerFire() {
  pausedElapsedTime += 1;
  if (pauseDuration && pausedElapsedTime >= *pauseDuration) {
    if (pauseTickTimer_ && onAutoResumeRequested) onAutoResumeRequested();
    return;
  }
  sendTickIfDue(pausedElapsedTime);
}

}  // namespace tolvane
