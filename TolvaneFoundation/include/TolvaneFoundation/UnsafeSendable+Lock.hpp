#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// An optional value behind a lock, free to cross tasks and threads, that a
// task can wait for (`UnsafeSendable.Lock` of the system). Copies share the
// one lock and state. The lock is held only to copy, store or clear the
// value, never while a waiter resumes.
template <class T>
class UnsafeSendableLock {
 public:
  explicit UnsafeSendableLock(std::optional<T> initial = std::nullopt) : state_(std::make_shared<State>()) {
    state_->value = std::move(initial);
  }

  // A copy of the value, or nothing.
  std::optional<T> unwrapped() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // The value, for callers that know it is there; an empty state stops the
  // process.
  T unsafelyUnwrapped() const {
    auto value = unwrapped();
    if (!value) Foundation::fatalError("UnsafeSendable.Lock unwrapped while empty");
    return std::move(*value);
  }

  // Replaces the value. A value wakes the waiters in the order they began
  // to wait: each gets a copy, until one that clears it has taken it (the
  // rest go on waiting).
  void set(std::optional<T> value) const {
    std::vector<std::pair<Continuation<T>, T>> woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
      while (state_->value && !state_->waiters.empty()) {
        auto waiter = std::move(state_->waiters.front());
        state_->waiters.pop_front();
        woken.emplace_back(std::move(waiter.continuation), *state_->value);
        if (waiter.clearing) state_->value.reset();
      }
    }
    for (auto& [continuation, copy] : woken) continuation.resume(std::move(copy));
  }

  // Returns the value as soon as there is one, and with `clearing` empties
  // the state in the same locked step. Waits on the lock's waiter list
  // until `set` stores a value: it never gives up and does not end when its
  // task is cancelled, as callers rely on getting the value. (A waiter keeps
  // the state alive; one that is never served is never freed.)
  Async<T> unwrappedContinuously(bool clearing) const {
    auto state = state_;
    {
      std::lock_guard lock(state->mutex);
      if (state->value) {
        T value = *state->value;
        if (clearing) state->value.reset();
        co_return value;
      }
    }
    co_return co_await withCheckedContinuation<T>("unwrappedContinuously(clearing:)",
                                                  [&frameState = state, clearing](Continuation<T> continuation) {
                                                    // Copied: once resumed, the waiting frame may be gone.
                                                    auto state = frameState;
                                                    std::unique_lock lock(state->mutex);
                                                    if (state->value) {
                                                      // Stored between the first look and this registration.
                                                      T value = *state->value;
                                                      if (clearing) state->value.reset();
                                                      lock.unlock();
                                                      continuation.resume(std::move(value));
                                                      return;
                                                    }
                                                    state->waiters.push_back(Waiter{clearing, std::move(continuation)});
                                                  });
  }

 private:
  struct Waiter {
    bool clearing;
    Continuation<T> continuation;
  };
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    std::deque<Waiter> waiters;
  };

  std::shared_ptr<State> state_;
};

}  // namespace tolvane
