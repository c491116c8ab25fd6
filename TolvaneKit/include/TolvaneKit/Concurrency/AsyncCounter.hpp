#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane {

// An endless asynchronous sequence of tick counts: each `next()` sleeps for
// `duration` on the clock, then returns the number of sleeps completed
// before it (0, 1, 2, …). Ticks do not catch up: the gap between elements is
// the duration plus the consumer's own time.
class AsyncCounter {
 public:
  AsyncCounter(std::shared_ptr<const Clock> clock, Duration duration, std::optional<Duration> tolerance = std::nullopt)
      : clock_(std::move(clock)), duration_(duration), tolerance_(tolerance) {}
  // On the continuous clock.
  explicit AsyncCounter(Duration duration, std::optional<Duration> tolerance = std::nullopt)
      : AsyncCounter(continuousClock(), duration, tolerance) {}

  const std::shared_ptr<const Clock>& clock() const { return clock_; }
  Duration duration() const { return duration_; }
  std::optional<Duration> tolerance() const { return tolerance_; }

  // One consumer at a time; each iterator counts from 0.
  class AsyncIterator {
   public:
    // Sleeps, then returns the count; throws what the sleep throws (the
    // cancellation error). Never reports the end.
    Async<std::optional<std::uint64_t>> next() {
      co_await clock_->sleep(clock_->now() + duration_, tolerance_);
      co_return counter_++;
    }

   private:
    friend class AsyncCounter;
    AsyncIterator(std::shared_ptr<const Clock> clock, Duration duration, std::optional<Duration> tolerance)
        : clock_(std::move(clock)), duration_(duration), tolerance_(tolerance) {}
    std::uint64_t counter_ = 0;
    std::shared_ptr<const Clock> clock_;
    Duration duration_;
    std::optional<Duration> tolerance_;
  };

  AsyncIterator makeAsyncIterator() const { return AsyncIterator(clock_, duration_, tolerance_); }

 private:
  std::shared_ptr<const Clock> clock_;
  Duration duration_;
  std::optional<Duration> tolerance_;
};

}  // namespace tolvane
