#include "TolvaneDesktopApp/FocusSessions/FocusTimer.hpp"

#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane {

struct FocusTimer::State {
  bool valid = true;
  std::function<void()> action;
};

std::shared_ptr<FocusTimer> FocusTimer::scheduled(std::shared_ptr<const Clock> clock, Duration interval, bool repeats,
                                                  std::function<void()> action) {
  std::shared_ptr<FocusTimer> timer(new FocusTimer());
  timer->state_ = std::make_shared<State>();
  timer->state_->action = std::move(action);
  timer->task_.emplace(MainActor::startTask(
      [state = timer->state_, clock = std::move(clock), interval, repeats]() -> Async<void> {
        while (state->valid) {
          try {
            co_await clock->sleep(interval);
          } catch (const Foundation::CancellationError&) {
            co_return;
          }
          if (!state->valid) co_return;
          if (!repeats) state->valid = false;
          // A copy: the action may invalidate or replace this timer.
          auto action = state->action;
          if (action) action();
        }
      },
      "Focus timer"));
  return timer;
}

FocusTimer::~FocusTimer() { invalidate(); }

void FocusTimer::invalidate() {
  if (state_) {
    state_->valid = false;
    state_->action = nullptr;
  }
  if (task_) task_->cancel();
}

bool FocusTimer::isValid() const { return state_ && state_->valid; }

}  // namespace tolvane
