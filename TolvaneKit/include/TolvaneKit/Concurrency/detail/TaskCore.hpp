#pragma once

// The runtime's inside of a task: its shared state and the thread's current
// task. Code outside the runtime uses `Task`, `CurrentTask` and the start
// functions of Task.hpp instead.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "TolvaneKit/Values/UniqueFunction.hpp"

namespace tolvane {

// A task's priority. Recorded and reported; the runtime schedules every
// priority alike.
enum class TaskPriority : std::uint8_t {
  background = 9,
  utility = 17,
  low = 17,
  medium = 21,
  high = 25,
  userInitiated = 25,
};

namespace detail {

enum class StartMode : std::uint8_t { normal, post, inlineFirst };

// Whether a new task takes the current task's priority when it is given none.
enum class Inheritance { context, none };

// The value type of the operation a callable returns (`Async<T>` gives T).
template <class F>
using OperationValue = typename std::invoke_result_t<F&>::value_type;

// The state of one task that does not depend on its value type: the
// cancellation flag and handlers, the end and the callbacks waiting for it.
// Shared by the task's handles, its executor and its running coroutine.
// Thread-safe.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
 public:
  TaskCore(boost::asio::any_io_executor executor, std::optional<std::string> name, TaskPriority priority);
  virtual ~TaskCore();
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;

  // The executor the task runs on (never a `TaskExecutor`).
  const boost::asio::any_io_executor& executor() const { return executor_; }
  const boost::asio::any_io_executor& neverBlockingExecutor() const { return neverExecutor_; }
  boost::asio::execution_context& context() const { return *context_; }
  const std::optional<std::string>& name() const { return name_; }
  TaskPriority priority() const { return priority_; }

  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  // Sets the cancellation flag and runs the registered handlers, once.
  void cancel();

  // Registers a handler that runs when the task is cancelled and returns its
  // id. In a task that is already cancelled the handler runs at once, on this
  // thread, and the id is 0.
  std::uint64_t addCancellationHandler(UniqueFunction<void()> handler);

  // Removes a handler. When cancellation is running handlers on another
  // thread, waits until they are done, so that a removed handler is known
  // not to be running any more.
  void removeCancellationHandler(std::uint64_t id);

  // Returns how many cancellation handlers are registered (for tests).
  std::size_t cancellationHandlerCountForTesting() const;

  bool isFinished() const;

  // Calls `callback` once the task has ended: at once, on this thread, when
  // it already has.
  void whenFinished(UniqueFunction<void()> callback);

  // Registers `callback` to run once the task has ended and returns true;
  // returns false, leaving `callback` untouched, when it already has.
  bool addFinishCallback(UniqueFunction<void()>& callback);

  // Makes this task a child of `parent`: cancelling the parent cancels it (at
  // once when the parent already is cancelled) until it ends.
  void attachToParent(const std::shared_ptr<TaskCore>& parent);

  StartMode takeStartMode() noexcept {
    if (startMode_.load(std::memory_order_relaxed) == StartMode::normal) return StartMode::normal;
    return startMode_.exchange(StartMode::normal, std::memory_order_relaxed);
  }
  void setStartMode(StartMode mode) noexcept { startMode_.store(mode, std::memory_order_relaxed); }

  // Marks the task ended and runs the end callbacks. Called once, by the
  // task's coroutine when it has ended.
  void finish();

 private:
  boost::asio::any_io_executor executor_;
  boost::asio::any_io_executor neverExecutor_;
  boost::asio::execution_context* context_;
  std::optional<std::string> name_;
  TaskPriority priority_;
  std::atomic<bool> cancelled_{false};
  std::atomic<StartMode> startMode_{StartMode::normal};

  mutable std::mutex mutex_;
  std::condition_variable handlersDone_;
  std::vector<std::pair<std::uint64_t, UniqueFunction<void()>>> handlers_;
  std::uint64_t nextHandlerId_ = 1;
  std::thread::id runningHandlersOn_{};
  bool finished_ = false;
  // Most tasks have at most one waiter: the first callback needs no vector.
  UniqueFunction<void()> firstFinishCallback_;
  std::vector<UniqueFunction<void()>> finishCallbacks_;
  std::weak_ptr<TaskCore> parent_;
  std::uint64_t parentHandlerId_ = 0;
};

// The task state with its outcome.
template <class T>
class TaskState final : public TaskCore {
 public:
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  using TaskCore::TaskCore;

  // Record the outcome; the task ends (`finish`) once its coroutine has.
  void succeed(Stored value) {
    value_.emplace(std::move(value));
    hasOutcome_.store(true, std::memory_order_release);
  }
  void fail(std::exception_ptr error) {
    error_ = std::move(error);
    hasOutcome_.store(true, std::memory_order_release);
  }

  // Whether the operation has ended (its outcome may be read), which comes
  // just before the task's end.
  bool hasOutcome() const noexcept { return hasOutcome_.load(std::memory_order_acquire); }

  // Only after the outcome.
  const std::optional<Stored>& storedValue() const { return value_; }
  const std::exception_ptr& error() const { return error_; }

 private:
  std::optional<Stored> value_;
  std::exception_ptr error_;
  std::atomic<bool> hasOutcome_{false};
};

// Returns the task whose code runs on this thread, or null.
TaskCore* currentCore() noexcept;

// Makes `core` the current task of this thread for its lifetime.
class CurrentCoreScope {
 public:
  explicit CurrentCoreScope(TaskCore* core) noexcept;
  ~CurrentCoreScope();
  CurrentCoreScope(const CurrentCoreScope&) = delete;
  CurrentCoreScope& operator=(const CurrentCoreScope&) = delete;

 private:
  TaskCore* previous_;
};

// Maps Asio's "operation aborted" to the one cancellation error; passes
// every other error on.
std::exception_ptr mapAborted(std::exception_ptr error);

}  // namespace detail

}  // namespace tolvane
