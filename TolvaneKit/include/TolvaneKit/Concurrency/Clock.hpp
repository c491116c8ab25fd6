#pragma once

#include <chrono>
#include <compare>
#include <memory>
#include <optional>

#include "TolvaneKit/Concurrency/Task.hpp"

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
};

// The continuous clock: monotonic, and it keeps counting while the computer
// sleeps (`CLOCK_BOOTTIME`).
class ContinuousClock final : public Clock {
 public:
  ClockInstant now() const override;
  Async<void> sleep(ClockInstant deadline, std::optional<Duration> tolerance = std::nullopt) const override;
  using Clock::sleep;
};

// The suspending clock: monotonic, stopped while the computer sleeps
// (`CLOCK_MONOTONIC`).
class SuspendingClock final : public Clock {
 public:
  ClockInstant now() const override;
  Async<void> sleep(ClockInstant deadline, std::optional<Duration> tolerance = std::nullopt) const override;
  using Clock::sleep;
};

// The process's clocks, shared.
std::shared_ptr<const Clock> continuousClock();
std::shared_ptr<const Clock> suspendingClock();

namespace detail {

// One sleep: resumed exactly once, by its deadline or by the cancellation of
// its task. Clocks build their sleeps on it.
class Sleeper {
 public:
  // Suspends the current task until `start` (called with this sleeper once
  // the task has suspended) arranges a `wake()`, or the task is cancelled.
  // `onCancel` runs (on any thread) when cancellation wins, to let the clock
  // forget the sleep.
  static Async<void> sleep(UniqueFunction<void(std::shared_ptr<Sleeper>)> start,
                           UniqueFunction<void()> onCancel = nullptr);

  // Ends the sleep normally; returns false when it has already ended.
  bool wake();
  // Whether the sleep has ended (woken or cancelled).
  bool isDone() const;

  struct Impl;
  explicit Sleeper(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace detail

}  // namespace tolvane
