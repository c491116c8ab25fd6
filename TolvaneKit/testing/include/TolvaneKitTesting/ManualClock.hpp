#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane::testing {

// A clock for tests: time stands still until the test advances it, and a
// sleeper resumes only when an advance reaches its deadline (or its task is
// cancelled). Thread-safe; copies of the shared pointer share one time.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(ClockInstant start = ClockInstant{});
  ~ManualClock() override;

  ClockInstant now() const override;
  Async<void> sleep(ClockInstant deadline, std::optional<Duration> tolerance = std::nullopt) const override;
  using Clock::sleep;
  bool beginSleep(ClockInstant deadline, std::optional<Duration> tolerance,
                  const std::shared_ptr<detail::Sleeper>& sleeper) const override;

  // Moves time forward by `duration` and wakes every sleeper whose deadline
  // has come, earliest first.
  void advance(Duration duration);
  // Moves time forward to `instant` (never backwards).
  void advance(ClockInstant instant);

  // Returns the earliest deadline of a task sleeping on this clock, or
  // nothing when none sleeps.
  std::optional<ClockInstant> nextDeadline() const;

  // Returns the number of tasks sleeping on this clock. A cancelled sleeper
  // leaves as soon as its task's cancellation reaches it (at once, or just
  // after it has registered).
  std::size_t sleeperCount() const;

  // Waits, for real and at most `bound`, until at least `count` tasks sleep
  // on this clock; returns whether they do. Lets a test advance only once the
  // code under test has gone to sleep.
  bool waitForSleepers(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

  // The tolerance of the latest sleep.
  std::optional<Duration> lastTolerance() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tolvane::testing
