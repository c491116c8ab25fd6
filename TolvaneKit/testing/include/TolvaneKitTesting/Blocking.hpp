#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::testing {

// The bound of every real wait in tests: long enough never to be reached by
// working code, so that a broken test fails instead of hanging. Text
// recognition under the sanitizers on a busy two-core machine took over 20 s.
inline constexpr std::chrono::seconds kWaitBound{60};

// Waits, for real and at most `bound`, for `task` to end and returns its
// value or rethrows its error. Throws `std::runtime_error` when the bound
// passes.
template <class T>
T waitForValue(const Task<T>& task, std::chrono::milliseconds bound = kWaitBound) {
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  task.state()->whenFinished([promise] { promise->set_value(); });
  if (future.wait_for(bound) != std::future_status::ready) throw std::runtime_error("the task did not end in time");
  const auto& state = *task.state();
  if (state.error()) std::rethrow_exception(state.error());
  if constexpr (!std::is_void_v<T>) return *state.storedValue();
}

// Runs `operation` (a callable returning an `Async<T>`) as a task on
// `executor` (the shared pool when empty) and waits for it as
// `waitForValue` does.
template <class F>
auto runBlocking(F operation, boost::asio::any_io_executor executor = {},
                 std::chrono::milliseconds bound = kWaitBound) {
  return waitForValue(startTask(std::move(operation), TaskOptions{std::nullopt, std::nullopt, std::move(executor)}),
                      bound);
}

// Waits, for real and at most `bound`, until `condition` holds, checking it
// between yields of the thread; returns whether it holds. For states that
// another thread reaches without telling anybody.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds bound = kWaitBound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A one-time event that one thread sets and another waits for, for real
// and at most a bound.
class Event {
 public:
  void notify() {
    std::lock_guard lock(mutex_);
    set_ = true;
    condition_.notify_all();
  }
  bool wait(std::chrono::milliseconds bound = kWaitBound) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, bound, [this] { return set_; });
  }
  bool isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  bool set_ = false;
};

}  // namespace tolvane::testing
