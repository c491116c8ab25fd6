#include "TolvaneDesktopApp/FocusSessions/FocusTimer.hpp"

#include <utility>

#include "TolvaneKit/Concurrency/Clock+Timer.hpp"

namespace tolvane {

std::shared_ptr<FocusTimer> FocusTimer::scheduled(std::shared_ptr<const Clock> clock, Duration interval, bool repeats,
                                                  std::function<void()> action) {
  std::shared_ptr<FocusTimer> timer(new FocusTimer());
  timer->timer_ = Foundation::Timer::scheduledTimer(mainLoopTimerClock(std::move(clock)), interval, repeats,
                                                    [action = std::move(action)](Foundation::Timer&) {
                                                      // A copy: the action may invalidate or replace this timer.
                                                      auto run = action;
                                                      if (run) run();
                                                    });
  return timer;
}

FocusTimer::~FocusTimer() { invalidate(); }

void FocusTimer::invalidate() {
  if (timer_) timer_->invalidate();
}

bool FocusTimer::isValid() const { return timer_ && timer_->isValid(); }

}  // namespace tolvane
