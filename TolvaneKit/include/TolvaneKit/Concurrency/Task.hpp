#pragma once

// The task runtime: tasks on Asio executors with the system's semantics
// (cooperative cancellation, posted starts, recorded priorities). See the
// "Concurrency" section of docs/architecture.md. The runtime's inside (task
// states, the task coroutine) is in detail/.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution.hpp>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "TolvaneKit/Concurrency/detail/TaskCore.hpp"

namespace tolvane {

// An asynchronous operation of the system.
template <class T = void>
using Async = boost::asio::awaitable<T>;

// The executor of a running task: runs the task's code on the task's own
// executor, with the task marked as the current task of the thread. Its
// first execution is posted (ordinary starts) or run inline (immediate
// starts); see `startTask`. A posted stretch counts as runtime activity
// (`Dispatch::RuntimeActivity`) until it has run.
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
    target.execute([core = core_, activity = Dispatch::RuntimeActivity::Token(),
                    function = std::decay_t<F>(std::forward<F>(f))]() mutable {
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

// Starts a task (see the start functions below); in detail/TaskStart.hpp.
template <class F>
Task<OperationValue<F>> start(F operation, TaskOptions options, StartMode mode, Inheritance inheritance,
                              const std::shared_ptr<TaskCore>& parent);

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

#include "TolvaneKit/Concurrency/detail/TaskStart.hpp"
