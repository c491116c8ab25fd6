#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// An optional value that clears itself `duration` after it was last set.
// Shared between threads and tasks (held by `shared_ptr`, made with
// `make`); every access takes its one lock, never across a suspension.
// Each stored value has its own expiry task, cancelled when the value is
// replaced or cleared; an expiry clears only the value it was started for,
// so a late expiry never clears a newer value.
template <class Value>
class Expire : public std::enable_shared_from_this<Expire<Value>> {
 public:
  // `duration` must be greater than zero.
  static std::shared_ptr<Expire> make(std::optional<Value> initial, std::shared_ptr<const Clock> clock,
                                      Duration duration, std::optional<Duration> tolerance = std::nullopt) {
    Foundation::precondition(duration > Duration::zero(), "Expire duration must be greater than zero");
    auto expire = std::shared_ptr<Expire>(new Expire(std::move(clock), duration, tolerance));
    if (initial) expire->setWrappedValue(std::move(initial));
    return expire;
  }
  // On the continuous clock.
  static std::shared_ptr<Expire> make(std::optional<Value> initial, Duration duration,
                                      std::optional<Duration> tolerance = std::nullopt) {
    return make(std::move(initial), continuousClock(), duration, tolerance);
  }

  ~Expire() {
    std::lock_guard lock(mutex_);
    if (content_) content_->task.cancel();
  }

  std::optional<Value> wrappedValue() const {
    std::lock_guard lock(mutex_);
    if (!content_) return std::nullopt;
    return content_->value;
  }

  // Stores a value with a new expiry task (cancelling the previous one), or
  // clears the value at once.
  void setWrappedValue(std::optional<Value> value) {
    std::lock_guard lock(mutex_);
    storeLocked(std::move(value));
  }

  // Changes the value in place and stores the result: every change restarts
  // the expiry time.
  template <class F>
  void modify(F change) {
    std::lock_guard lock(mutex_);
    std::optional<Value> value;
    if (content_) value = content_->value;
    change(value);
    storeLocked(std::move(value));
  }

  // Runs `body` under the wrapper's lock and returns its result. The body
  // must not touch this wrapper's value (the lock is not re-entrant).
  template <class F>
  auto sync(F body) -> decltype(body()) {
    std::lock_guard lock(mutex_);
    return body();
  }

 private:
  struct Content {
    Value value;
    Task<void> task;
    std::uint64_t generation;
  };

  Expire(std::shared_ptr<const Clock> clock, Duration duration, std::optional<Duration> tolerance)
      : clock_(std::move(clock)), duration_(duration), tolerance_(tolerance) {}

  void storeLocked(std::optional<Value> value) {
    if (content_) content_->task.cancel();
    content_.reset();
    if (!value) return;
    auto generation = ++generation_;
    // The task's start is posted: none of its code runs under this lock.
    auto task = startTask([weak = this->weak_from_this(), clock = clock_, duration = duration_, tolerance = tolerance_,
                           generation]() -> Async<void> {
      co_await clock->sleep(clock->now() + duration, tolerance);
      auto self = weak.lock();
      if (!self) co_return;
      std::lock_guard lock(self->mutex_);
      if (self->content_ && self->content_->generation == generation) self->content_.reset();
    });
    content_.emplace(Content{std::move(*value), std::move(task), generation});
  }

  mutable std::mutex mutex_;
  std::optional<Content> content_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<const Clock> clock_;
  Duration duration_;
  std::optional<Duration> tolerance_;
};

}  // namespace tolvane
