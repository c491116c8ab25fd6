#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// A main-loop timer of the focus windows and the session clock: one-shot or
// repeating, on the main actor and on its owner's clock, so it also fires
// while a menu or an alert runs the loop. A repeating timer counts firings:
// each waits a full interval after the previous one ran, so nothing is
// caught up after the machine slept. Invalidating it (or releasing it) stops
// every later firing, also from inside its own action. Main actor only.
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

  struct State;

 private:
  FocusTimer() = default;
  std::shared_ptr<State> state_;
  std::optional<Task<void>> task_;
};

// Invalidates and clears a timer slot.
inline void invalidate(std::shared_ptr<FocusTimer>& slot) {
  if (slot) slot->invalidate();
  slot.reset();
}

}  // namespace tolvane
