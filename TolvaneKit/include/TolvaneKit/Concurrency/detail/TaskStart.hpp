#pragma once

// The runtime's task coroutine and the start that spawns it: templates, so
// they are compiled where a task is started. Task.hpp includes this file;
// include Task.hpp instead.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Concurrency/detail/TaskCore.hpp"

namespace tolvane::detail {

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

// Suspends until `core` has ended, resumed on the caller's executor: at once
// when the task ends on a thread that already runs that executor (as Asio
// resumes the awaiter of `co_spawn`), else by a post. A task that ended
// before the wait was registered resumes it by a post too, so the waiter
// never resumes inside its own suspension.
Async<void> waitForEnd(std::shared_ptr<TaskCore> core);

}  // namespace tolvane::detail

namespace tolvane {

template <class T>
Async<T> Task<T>::value() const {
  auto state = state_;
  if (!state->isFinished()) co_await detail::waitForEnd(state);
  if (state->error()) std::rethrow_exception(state->error());
  if constexpr (!std::is_void_v<T>) co_return *state->storedValue();
}

}  // namespace tolvane
