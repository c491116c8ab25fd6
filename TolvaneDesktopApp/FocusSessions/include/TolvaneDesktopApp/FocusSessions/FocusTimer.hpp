#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Foundation/Timer.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane {

// A main-loop timer of the focus windows and the session clock: a
// `Foundation::Timer` on the owner's clock (`mainLoopTimerClock`), one-shot or
// repeating, on the main actor, so it also fires while a menu or an alert
// runs the loop. A repeating timer counts firings and catches nothing up
// after the machine slept. Unlike the platform's timer it stops when its
// owner lets it go: invalidating or releasing it stops every later firing,
// also from inside its own action. Main actor only.
class FocusTimer {
 public:
  // Schedules `action` after `interval` (and every `interval` after that
  // when `repeats`).
  static std::shared_ptr<FocusTimer> scheduled(std::shared_ptr<const Clock> clock, Duration interval, bool repeats,
                                               std::function<void()> action);
  ~FocusTimer();
  FocusTimer(const FocusTimer&) = delete;
  FocusTimer& operator=(const FocusTimer&) = delete;

  void invalidate();
  bool isValid() const;

  // How many times the action ran.
  std::uint64_t firings() const { return timer_ ? timer_->firings() : 0; }

 private:
  FocusTimer() = default;
  std::shared_ptr<Foundation::Timer> timer_;
};

// Invalidates and clears a timer slot.
inline void invalidate(std::shared_ptr<FocusTimer>& slot) {
  if (slot) slot->invalidate();
  slot.reset();
}

}  // namespace tolvane
