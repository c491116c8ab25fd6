#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusTimer.hpp"

namespace tolvane {

// Counts the seconds of a session and of its current pause in timer
// firings of one second each (nothing is counted while the machine sleeps
// or the loop is blocked), says when the duration is reached and when a
// timed pause is over, and sends display ticks. At most one of its two
// timers runs. Main actor only.
class Focus::SessionClock : public std::enable_shared_from_this<Focus::SessionClock> {
 public:
  enum class DisplayTickGranularity : std::uint8_t { second, fiveSeconds };

  explicit SessionClock(std::shared_ptr<const Clock> clock);

  std::function<void()> onTick;
  std::function<void()> onDurationReached;
  std::function<void()> onAutoResumeRequested;

  std::optional<double> sessionDuration;
  double elapsedTime = 0;
  std::optional<double> pauseDuration;
  double pausedElapsedTime = 0;
  DisplayTickGranularity displayTickGranularity = DisplayTickGranularity::fiveSeconds;

  void stop(bool reset);
  void start();
  void pause(std::optional<double> duration);
  void resume();
  // The timers' actions: one tick each.
  void handleSessionTimerFire();
  void handlePauseTimerFire();

  bool hasSessionTimer() const { return sessionTickTimer_ != nullptr; }
  bool hasPauseTimer() const { return pauseTickTimer_ != nullptr; }

 private:
  void schedule(std::shared_ptr<FocusTimer>& slot, void (SessionClock::*action)());
  void sendTickIfDue(double counted);

  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<FocusTimer> sessionTickTimer_;
  std::shared_ptr<FocusTimer> pauseTickTimer_;
};

}  // namespace tolvane
