#pragma once

// The task runtime: tasks on Asio executors with the system's semantics
// (cooperative cancellation, posted starts, recorded priorities). See the
// "Concurrency" section of docs/architecture.md.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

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

#include "Foundation/Error.hpp"
#include "TolvaneKit/Values/UniqueFunction.hpp"

namespace tolvane {

// An asynchronous operation of the system.
template <class T = void>
using Async = boost::asio::awaitable<T>;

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

// The executor of a running task: runs the task's code on the task's own
// executor, with the task marked as the current task of the thread. Its
// first execution is posted (ordinary starts) or run inline (immediate
// starts); see `startTask`.
class TaskExecutor {
 public:
  explicit TaskExecutor(std::shared_ptr<detail::TaskCore> core, bool neverBlocking = false) noexcept
      : core_(std::move(core)), never_(neverBlocking) {}
  TaskExecutor(const TaskExecutor&) noexcept = default;
  TaskExecutor(TaskExecutor&&) noexcept = default;
  TaskExecutor& operator=(const TaskExecutor&) noexcept = default;
  TaskExecutor& operator=(TaskExecutor&&) noexcept = default;

  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept { return core_->context(); }
  boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept {
    return never_ ? boost::asio::execution::blocking_t(boost::asio::execution::blocking.never)
                  : boost::asio::execution::blocking_t(boost::asio::execution::blocking.possibly);
  }
  TaskExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return TaskExecutor(core_, true); }
  TaskExecutor require(boost::asio::execution::blocking_t::possibly_t) const noexcept {
    return TaskExecutor(core_, false);
  }

  template <class F>
  void execute(F&& f) const {
    auto mode = core_->takeStartMode();
    if (mode == detail::StartMode::inlineFirst) [[unlikely]] {
      detail::CurrentCoreScope scope(core_.get());
      std::decay_t<F> function(std::forward<F>(f));
      function();
      return;
    }
    const auto& target =
        (never_ || mode == detail::StartMode::post) ? core_->neverBlockingExecutor() : core_->executor();
    target.execute([core = core_, function = std::decay_t<F>(std::forward<F>(f))]() mutable {
      detail::CurrentCoreScope scope(core.get());
      function();
    });
  }

  bool operator==(const TaskExecutor& other) const noexcept { return core_ == other.core_ && never_ == other.never_; }
  bool operator!=(const TaskExecutor& other) const noexcept { return !(*this == other); }

  const std::shared_ptr<detail::TaskCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::TaskCore> core_;
  bool never_;
};

// Returns the executor of the shared thread pool: where tasks without an
// actor run.
boost::asio::any_io_executor globalExecutor();

// Returns the executor that `executor` runs on: the task's own executor for
// a `TaskExecutor`, `executor` itself otherwise.
boost::asio::any_io_executor underlyingExecutor(const boost::asio::any_io_executor& executor);

// Returns whether the calling thread runs code of `executor` right now
// (thread pools, `io_context`s and strands; false for other kinds).
bool runsInThisThread(const boost::asio::any_io_executor& executor);

// The questions a task asks about itself; they answer for the task whose
// code runs on the calling thread (not cancelled, medium, unnamed outside
// any task).
namespace CurrentTask {
bool isCancelled();
// Throws `Foundation::CancellationError` when the current task is cancelled.
void checkCancellation();
std::optional<TaskPriority> priority();
std::optional<std::string> name();
std::shared_ptr<detail::TaskCore> core();
}  // namespace CurrentTask

// A handle of a task whose value is a T. Copies refer to the same task;
// dropping a handle does nothing to the task (see `AnyTask` for a handle
// that cancels). Thread-safe.
template <class T = void>
class Task {
 public:
  using Value = T;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  bool isCancelled() const { return state_->isCancelled(); }
  // Requests cancellation; the task decides when it stops.
  void cancel() const { state_->cancel(); }
  const std::optional<std::string>& name() const { return state_->name(); }
  TaskPriority priority() const { return state_->priority(); }
  bool isFinished() const { return state_->isFinished(); }

  // Waits for the task's end and returns its value or throws its error.
  Async<T> value() const;

  const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

  bool operator==(const Task& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// How a task is started. With no executor the task runs on the shared
// thread pool (on no actor).
struct TaskOptions {
  std::optional<std::string> name;
  std::optional<TaskPriority> priority;
  boost::asio::any_io_executor executor;
};

namespace detail {

template <class F>
using OperationValue = typename std::invoke_result_t<F&>::value_type;

template <class T, class F>
boost::asio::awaitable<void> runTask(TaskState<T>* state, F operation) {
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await operation();
      state->succeed(std::monostate{});
    } else {
      state->succeed(co_await operation());
    }
    co_return;
  } catch (const boost::system::system_error& systemError) {
    // Asio's "operation aborted" ends a task as the one cancellation error.
    error = std::current_exception();
    if (systemError.code() == boost::asio::error::operation_aborted) {
      error = std::make_exception_ptr(Foundation::CancellationError());
    }
  } catch (...) {
    error = std::current_exception();
  }
  state->fail(std::move(error));
}

// Ends the task when its coroutine has ended. Asio calls it on the task's
// executor, after a posted hop when the coroutine never suspended, so a task
// never ends inside the call that started it and its waiters are resumed by
// one handler, not by a second queued job.
struct FinishTask {
  std::shared_ptr<TaskCore> core;
  void operator()(const std::exception_ptr&) const { core->finish(); }
};

enum class Inheritance { context, none };

template <class F>
Task<OperationValue<F>> start(F operation, TaskOptions options, StartMode mode, Inheritance inheritance,
                              const std::shared_ptr<TaskCore>& parent) {
  using T = OperationValue<F>;
  auto executor = options.executor ? underlyingExecutor(options.executor) : globalExecutor();
  TaskPriority priority = TaskPriority::medium;
  if (options.priority) {
    priority = *options.priority;
  } else if (inheritance == Inheritance::context) {
    if (auto* current = currentCore()) priority = current->priority();
  }
  auto state = std::make_shared<TaskState<T>>(std::move(executor), std::move(options.name), priority);
  if (parent) state->attachToParent(parent);
  state->setStartMode(mode);
  // The coroutine's completion handler owns the state until the task ends.
  boost::asio::co_spawn(TaskExecutor(state), runTask<T>(state.get(), std::move(operation)), FinishTask{state});
  return Task<T>(std::move(state));
}

}  // namespace detail

// Starts a task that runs `operation` (a callable returning an `Async<T>`)
// on the options' executor. Nothing of it runs in the caller: the start is
// posted. Without a priority the task takes the current task's priority.
template <class F>
auto startTask(F operation, TaskOptions options = {}) {
  return detail::start(std::move(operation), std::move(options), detail::StartMode::post, detail::Inheritance::context,
                       nullptr);
}

// Starts a detached task: as `startTask`, but it inherits no priority
// (medium when none is given).
template <class F>
auto startDetachedTask(F operation, TaskOptions options = {}) {
  return detail::start(std::move(operation), std::move(options), detail::StartMode::post, detail::Inheritance::none,
                       nullptr);
}

// Starts an immediate task: when the caller already runs on the task's
// executor, or when no executor is given (an operation on no actor), the
// task's first stretch runs on the calling thread before this returns;
// otherwise the start is posted like `startTask`.
template <class F>
auto startImmediateTask(F operation, TaskOptions options = {}) {
  auto mode = (!options.executor || runsInThisThread(options.executor)) ? detail::StartMode::inlineFirst
                                                                        : detail::StartMode::post;
  return detail::start(std::move(operation), std::move(options), mode, detail::Inheritance::context, nullptr);
}

// Starts a child of the current task on `executor` (the current task's
// executor when empty): cancelling the current task cancels the child.
template <class F>
auto startChildTask(F operation, boost::asio::any_io_executor executor = {}) {
  auto parent = CurrentTask::core();
  if (!executor) executor = parent ? parent->executor() : globalExecutor();
  return detail::start(std::move(operation), TaskOptions{std::nullopt, std::nullopt, std::move(executor)},
                       detail::StartMode::post, detail::Inheritance::context, parent);
}

namespace detail {

// Waits for a task's end. The waiter is resumed on its own executor: at
// once when the task ends on a thread that already runs that executor (as
// Asio resumes the awaiter of `co_spawn`), else by a post. A task that
// ended before the wait was registered resumes it by a post too, so the
// waiter never resumes inside its own suspension.
struct TaskEndWait {
  std::shared_ptr<TaskCore> core;

  template <class Handler>
  void operator()(Handler handler) const {
    auto waiterExecutor = boost::asio::get_associated_executor(handler);
    UniqueFunction<void()> resume = [handler = std::move(handler)]() mutable {
      auto executor = boost::asio::get_associated_executor(handler);
      boost::asio::dispatch(executor, std::move(handler));
    };
    if (core->addFinishCallback(resume)) return;
    boost::asio::post(waiterExecutor, std::move(resume));
  }
};

// Suspends until `core` has ended (resumed on the caller's executor).
inline Async<void> waitForEnd(std::shared_ptr<TaskCore> core) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(TaskEndWait{std::move(core)},
                                                                                    boost::asio::use_awaitable);
}

}  // namespace detail

template <class T>
Async<T> Task<T>::value() const {
  auto state = state_;
  if (!state->isFinished()) co_await detail::waitForEnd(state);
  if (state->error()) std::rethrow_exception(state->error());
  if constexpr (!std::is_void_v<T>) co_return *state->storedValue();
}

// Runs `operation` (a callable returning an `Async<T>`) with `onCancel`
// registered as a cancellation handler of the current task for its
// duration. `onCancel` runs at once when the task is already cancelled, and
// may run on any thread, concurrently with the operation.
template <class F, class H>
std::invoke_result_t<F&> withTaskCancellationHandler(F operation, H onCancel) {
  auto* core = detail::currentCore();
  std::uint64_t id = 0;
  if (core) id = core->addCancellationHandler(UniqueFunction<void()>(std::move(onCancel)));
  struct Removal {
    detail::TaskCore* core;
    std::uint64_t id;
    ~Removal() {
      if (core && id) core->removeCancellationHandler(id);
    }
  } removal{core, id};
  co_return co_await operation();
}

}  // namespace tolvane
