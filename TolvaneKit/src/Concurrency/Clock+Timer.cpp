/*
 * Runs callbacks at deadlines measured by a given `Clock`. Each `schedule` starts a task that
 * sleeps, then fires only if its token is still in the shared map; `cancel` and the destructor
 * take entries out and cancel their tasks. No lock guards that map, so calls and tasks must not
 * overlap.
 */
#include "TolvaneKit/Concurrency/Clock+Timer.hpp"

#include <map>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane {

namespace {

class MainLoopTimerClock final : public Foundation::TimerClock {
 public:
  explicit MainLoopTimerClock(std::shared_ptr<const Clock> clock)
      : clock_(std::move(clock)), state_(std::make_shared<State>()) {}
  ~MainLoopTimerClock() override {
    // No wake-up outlives its clock.
    auto tasks = std::move(state_->tasks);
    for (auto& [token, task] : tasks) task.cancel();
  }
  MainLoopTimerClock(const MainLoopTimerClock&) = delete;
  MainLoopTimerClock& operator=(const MainLoopTimerClock&) = delete;

  std::chrono::nanoseconds now() const override { return clock_->now().sinceOrigin; }

  Token schedule(std::chrono::nanoseconds deadline, std::function<void()> fire) override {
    Token token = state_->next++;
    // Weak, since the state owns the tasks: a strong capture would make a cycle and keep the state
    // past its clock.
    std::weak_ptr<State> weak = state_;
    auto task = MainActor::startTask(
        [clock = clock_, deadline, fire = std::move(fire), weak, token]() -> Async<void> {
          try {
            co_await clock->sleep(ClockInstant{deadline});
          } catch (const Foundation::CancellationError&) {
            co_return;
          }
          auto state = weak.lock();
          if (!state) co_return;
          // Only a wake-up still scheduled fires: a cancel may have come
          // after the clock woke this task.
          if (state->tasks.erase(token) == 0) co_return;
          fire();
        },
        "Main loop timer");
    // The entry must be in before the task wakes, or its erase finds nothing and `fire` is never
    // called.
    state_->tasks.emplace(token, std::move(task));
    return token;
  }

  void cancel(Token token) override {
    auto found = state_->tasks.find(token);
    if (found == state_->tasks.end()) return;
    // Out of the map before the cancel: if token 1 has just woken, its erase returns 0 and it ends
    // silently.
    auto task = std::move(found->second);
    state_->tasks.erase(found);
    task.cancel();
  }

 private:
  struct State {
    Token next = 1;
    std::map<Token, Task<void>> tasks;
  };
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<State> state_;
};

}  // namespace

std::shared_ptr<Foundation::TimerClock> mainLoopTimerClock(std::shared_ptr<const Clock> clock) {
  return std::make_shared<MainLoopTimerClock>(std::move(clock));
}

}  // namespace tolvane
