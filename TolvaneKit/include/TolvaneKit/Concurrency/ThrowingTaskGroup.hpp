#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Race.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// A group of child tasks of one value type, owned by the task that runs
// `withThrowingTaskGroup`: children run on the shared pool, `next()` gives
// their outcomes in the order in which they end, and the group ends only
// after all of them. Used by that one task only.
template <class T>
class ThrowingTaskGroup {
 public:
  // What `next()` gives per child: the value, or an empty marker for
  // children without value.
  using ChildResult = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  ThrowingTaskGroup() : state_(std::make_shared<State>()) {}

  // Starts a child (a callable returning an `Async<T>`).
  template <class F>
  void addTask(F operation) {
    auto child = startChildTask(std::move(operation), globalExecutor());
    {
      std::lock_guard lock(state_->mutex);
      ++state_->running;
      state_->children.push_back(child.state());
    }
    child.state()->whenFinished([state = state_, childState = child.state()] {
      std::optional<Continuation<void>> waiter;
      {
        std::lock_guard lock(state->mutex);
        state->ended.push_back(childState);
        waiter = std::move(state->waiter);
        state->waiter.reset();
      }
      if (waiter) waiter->resume();
    });
  }

  // Returns the value of the next child to end, or nothing when no child is
  // left; throws that child's error. Does not react to cancellation itself.
  Async<std::optional<ChildResult>> next() {
    for (;;) {
      std::shared_ptr<detail::TaskState<T>> ended;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->ended.empty()) {
          ended = std::move(state_->ended.front());
          state_->ended.pop_front();
          --state_->running;
        } else if (state_->running == 0) {
          co_return std::nullopt;
        }
      }
      if (ended) {
        if constexpr (std::is_void_v<T>) {
          detail::outcomeOf(*ended);
          co_return std::optional<ChildResult>(std::in_place);
        } else {
          co_return detail::outcomeOf(*ended);
        }
      }
      auto* frameState = &state_;
      co_await withCheckedContinuation<void>("next()", [frameState](Continuation<void> continuation) {
        auto state = *frameState;  // once resumed, the waiting frame may be gone
        std::unique_lock lock(state->mutex);
        if (!state->ended.empty()) {
          lock.unlock();
          continuation.resume();
          return;
        }
        state->waiter.emplace(std::move(continuation));
      });
    }
  }

  // Cancels every child.
  void cancelAll() {
    std::vector<std::shared_ptr<detail::TaskState<T>>> children;
    {
      std::lock_guard lock(state_->mutex);
      children = state_->children;
    }
    for (auto& child : children) child->cancel();
  }

  bool isEmpty() const {
    std::lock_guard lock(state_->mutex);
    return state_->running == 0;
  }

  // Waits for every child left, dropping outcomes.
  Async<void> waitForAllDroppingOutcomes() {
    bool more = true;
    while (more) {
      try {
        auto result = co_await next();
        more = result.has_value();
      } catch (...) {
      }
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::size_t running = 0;
    std::vector<std::shared_ptr<detail::TaskState<T>>> children;
    std::deque<std::shared_ptr<detail::TaskState<T>>> ended;
    std::optional<Continuation<void>> waiter;
  };
  std::shared_ptr<State> state_;
};

// Runs `body` with a new group of child tasks; when the body returns, waits
// for the children left and returns the body's value; when it throws,
// cancels them, waits for them and rethrows.
template <class ChildValue, class F>
auto withThrowingTaskGroup(F body) -> std::invoke_result_t<F&, ThrowingTaskGroup<ChildValue>&> {
  using Result = typename std::invoke_result_t<F&, ThrowingTaskGroup<ChildValue>&>::value_type;
  ThrowingTaskGroup<ChildValue> group;
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<Result>) {
      co_await body(group);
      co_await group.waitForAllDroppingOutcomes();
      co_return;
    } else {
      auto result = co_await body(group);
      co_await group.waitForAllDroppingOutcomes();
      co_return result;
    }
  } catch (...) {
    error = std::current_exception();
  }
  group.cancelAll();
  co_await group.waitForAllDroppingOutcomes();
  std::rethrow_exception(error);
}

}  // namespace tolvane
