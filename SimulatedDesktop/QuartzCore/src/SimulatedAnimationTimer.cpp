/*
 * Runs each animation as a main-actor task that sleeps until a deadline on the clock, and records
 * its start and end in a log. `start` writes the entry and creates the task; the task's wake-up
 * and `cancel` then compete to set `completedAt`, and the one that comes second finds it set and
 * does nothing. Log entries are kept for the timer's lifetime, whereas a task leaves its map once
 * it has ended.
 */
#include "SimulatedDesktop/SimulatedAnimationTimer.hpp"

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace SimulatedDesktop {

namespace {}  // namespace

// Main thread only, like the timer; the tasks reach it through a weak
// reference, so a timer replaced while animations run leaves them silent.
struct SimulatedAnimationTimer::State {
  std::vector<Entry> log;
  std::map<Token, tolvane::Task<void>> tasks;
  // Starts at 1, so 0, the default token of an `Entry`, never names an animation.
  Token next = 1;

  // The pointer leads into the vector and is valid only until the next animation is added to the
  // log.
  Entry* find(Token token) {
    for (auto& entry : log) {
      if (entry.token == token) return &entry;
    }
    return nullptr;
  }
};

SimulatedAnimationTimer::SimulatedAnimationTimer(std::shared_ptr<const tolvane::Clock> clock)
    : clock_(std::move(clock)), state_(std::make_shared<State>()) {
  if (!clock_) Foundation::fatalError("A simulated animation timer needs a clock");
}

SimulatedAnimationTimer::~SimulatedAnimationTimer() {
  // Animations still running end with their timer.
  for (auto& [token, task] : state_->tasks) task.cancel();
}

double SimulatedAnimationTimer::currentTime() const {
  return std::chrono::duration<double>(clock_->now().sinceOrigin).count();
}

QuartzCore::AnimationTimer::Token SimulatedAnimationTimer::start(QuartzCore::AnimationRecord record,
                                                                 std::chrono::nanoseconds duration,
                                                                 std::function<void()> completion) {
  Dispatch::preconditionMainThread("The animation timer");
  Token token = state_->next++;
  // One reading serves both the log and the deadline. An animation of 250 ms started at 2 s sleeps
  // until 2.25 s, however late its task first gets to run.
  auto now = clock_->now();
  state_->log.push_back(Entry{std::move(record), token, now, duration, std::nullopt, false});
  // Stopped by `cancel` or by the timer's end; otherwise it ends after the
  // completion ran.
  auto wait = [clock = clock_, deadline = now + duration, token, weakState = std::weak_ptr<State>(state_),
               completion = std::move(completion)]() -> tolvane::Async<void> {
    try {
      co_await clock->sleep(deadline);
    } catch (const Foundation::CancellationError&) {
      co_return;
    }
    auto state = weakState.lock();
    if (!state) co_return;
    auto* entry = state->find(token);
    // `completedAt` is also set by `cancel`, so this stops a task that had already woken when it
    // was cancelled.
    if (!entry || entry->completedAt) co_return;
    // The entry is closed and the task forgotten before the completion runs, since that may start
    // another animation, which can move the log and leave `entry` dangling, or may ask `running`.
    // The local `state` keeps the log alive even if the completion destroys the timer.
    entry->completedAt = clock->now();
    state->tasks.erase(token);
    completion();
  };
  auto task = tolvane::MainActor::startTask(std::move(wait), "AnimationTimer.start");
  state_->tasks.emplace(token, std::move(task));
  return token;
}

// Unknown, finished and already cancelled tokens are ignored, so a repeated call does no harm. The
// animation's completion is not called.
void SimulatedAnimationTimer::cancel(Token token) {
  Dispatch::preconditionMainThread("The animation timer");
  auto* entry = state_->find(token);
  if (!entry || entry->completedAt) return;
  entry->completedAt = clock_->now();
  entry->cancelled = true;
  auto it = state_->tasks.find(token);
  if (it == state_->tasks.end()) return;
  // Taken out of the map before it is cancelled, so code resumed by the cancellation finds the
  // entry closed and the map already up to date.
  auto task = std::move(it->second);
  state_->tasks.erase(it);
  task.cancel();
}

std::vector<SimulatedAnimationTimer::Entry> SimulatedAnimationTimer::animations() const {
  Dispatch::preconditionMainThread("The animation timer");
  return state_->log;
}

std::size_t SimulatedAnimationTimer::running() const {
  Dispatch::preconditionMainThread("The animation timer");
  std::size_t count = 0;
  // Cancelled animations have `completedAt` set too, so they do not count as running.
  for (const auto& entry : state_->log) count += entry.completedAt ? 0 : 1;
  return count;
}

}  // namespace SimulatedDesktop
