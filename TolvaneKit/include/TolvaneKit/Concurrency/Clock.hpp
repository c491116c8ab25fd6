#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/UniqueFunction.hpp"

namespace tolvane {

// A clock's durations: nanoseconds.
using Duration = std::chrono::nanoseconds;

// An instant of one clock: the time since that clock's origin. Instants of
// different clocks do not compare meaningfully.
struct ClockInstant {
  Duration sinceOrigin{0};

  ClockInstant advanced(Duration duration) const { return ClockInstant{sinceOrigin + duration}; }
  friend ClockInstant operator+(ClockInstant instant, Duration duration) { return instant.advanced(duration); }
  friend ClockInstant operator-(ClockInstant instant, Duration duration) {
    return ClockInstant{instant.sinceOrigin - duration};
  }
  friend Duration operator-(ClockInstant later, ClockInstant earlier) {
    return later.sinceOrigin - earlier.sinceOrigin;
  }
  auto operator<=>(const ClockInstant&) const = default;
};

// How a cancellable wait on a clock ended.
enum class SleepOutcome : std::uint8_t { elapsed, cancelled };

namespace detail {
class Sleeper;
}

// A clock that tasks sleep on. Code that sleeps or times out takes its clock
// from its owner, so that tests can hand it a `ManualClock`
// (TolvaneKitTesting). Implementations are thread-safe.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual ClockInstant now() const = 0;
  virtual Duration minimumResolution() const { return Duration(1); }

  // Suspends the calling task until `deadline` (the tolerance is a hint).
  // Throws `Foundation::CancellationError` when the task is cancelled before
  // or while it sleeps; a sleep that has ended is not undone by a later
  // cancellation. Resumes on the caller's executor.
  virtual Async<void> sleep(ClockInstant deadline, std::optional<Duration> tolerance = std::nullopt) const = 0;

  // Sleeps for `duration` from now.
  Async<void> sleep(Duration duration, std::optional<Duration> tolerance = std::nullopt) const {
    return sleep(now() + duration, tolerance);
  }

  // Begins a wait until `deadline` that ends `sleeper`: `wake()` when the
  // deadline comes, unless the waiter's `cancel()` comes first. The waiter
  // learns which as a value, without an exception and without a task of its
  // own; the clock forgets a cancelled wait through the sleeper's
  // cancellation action. Returns false, doing nothing, when the clock has no
  // such wait of its own (`detail::startSleep` then runs `sleep` in a task).
  // The system's clocks and the manual test clock have one.
  virtual bool beginSleep(ClockInstant deadline, std::optional<Duration> tolerance,
                          const std::shared_ptr<detail::Sleeper>& sleeper) const;
};

// The continuous clock: monotonic, and it keeps counting while the computer
// sleeps (`CLOCK_BOOTTIME`).
class ContinuousClock final : public Clock {
 public:
  ClockInstant now() const override;
  Async<void> sleep(ClockInstant deadline, std::optional<Duration> tolerance = std::nullopt) const override;
  using Clock::sleep;
  bool beginSleep(ClockInstant deadline, std::optional<Duration> tolerance,
                  const std::shared_ptr<detail::Sleeper>& sleeper) const override;
};

// The suspending clock: monotonic, stopped while the computer sleeps
// (`CLOCK_MONOTONIC`).
class SuspendingClock final : public Clock {
 public:
  ClockInstant now() const override;
  Async<void> sleep(ClockInstant deadline, std::optional<Duration> tolerance = std::nullopt) const override;
  using Clock::sleep;
  bool beginSleep(ClockInstant deadline, std::optional<Duration> tolerance,
                  const std::shared_ptr<detail::Sleeper>& sleeper) const override;
};

// The process's clocks, shared.
std::shared_ptr<const Clock> continuousClock();
std::shared_ptr<const Clock> suspendingClock();

namespace detail {

// One wait on a clock: ended exactly once, by the clock at its deadline
// (`wake`) or by its waiter (`cancel`), whichever comes first. The clock
// sets the action that forgets a cancelled wait, the waiter the completion
// that learns the outcome; each may come before or after the end.
// Thread-safe; neither runs under its lock.
class Sleeper {
 public:
  Sleeper() = default;
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  // Ends the wait with `elapsed`; returns false when it has ended already.
  bool wake();
  // Ends the wait with `cancelled`: runs the cancellation action (the clock
  // forgets the wait), then the completion. Returns false when it has ended
  // already.
  bool cancel();
  // Whether the wait has ended.
  bool isDone() const;

  // Sets the clock's cancellation action; it runs at once, on this thread,
  // when the wait is cancelled already.
  void setOnCancel(UniqueFunction<void()> onCancel);
  // Sets the waiter's completion, which runs once with the outcome, on the
  // thread that ends the wait (at once, on this thread, when it has ended).
  void setCompletion(UniqueFunction<void(SleepOutcome)> completion);

  // Suspends the current task until `clock`'s wait (`beginSleep`) ends and
  // throws `Foundation::CancellationError` when the task's cancellation ends
  // it: the body of a clock's `sleep`. Called and awaited at once.
  static Async<void> sleep(const Clock& clock, ClockInstant deadline, std::optional<Duration> tolerance);

 private:
  bool finish(SleepOutcome outcome);

  mutable std::mutex mutex_;
  bool done_ = false;
  SleepOutcome outcome_ = SleepOutcome::elapsed;
  UniqueFunction<void()> onCancel_;
  UniqueFunction<void(SleepOutcome)> completion_;
};

// Begins a wait on `clock` that ends `sleeper`: the clock's own, or else a
// task on `executor` (run inline up to its first suspension) that sleeps
// through `clock->sleep` and is cancelled with the sleeper.
void startSleep(std::shared_ptr<const Clock> clock, ClockInstant deadline, std::optional<Duration> tolerance,
                const std::shared_ptr<Sleeper>& sleeper, const boost::asio::any_io_executor& executor);

}  // namespace detail

}  // namespace tolvane
