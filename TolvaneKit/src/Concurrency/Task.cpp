/*
 * Keeps the shared state of a task: its executor, its cancellation flag and handlers, and the
 * callbacks for its end. Cancellation flows from a parent to its children through handlers that
 * attachToParent registers and finish removes. waitForEnd turns a finish callback into an
 * awaitable. CurrentCoreScope puts a core in a thread-local pointer that the CurrentTask functions
 * read, so with no core installed they report no task. The mutex guards the lists, while handlers
 * and callbacks run with it released because they may call back into a core.
 */
#include "TolvaneKit/Concurrency/Task.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane {

namespace detail {

namespace {
thread_local TaskCore* currentTaskCore = nullptr;
}

TaskCore::TaskCore(boost::asio::any_io_executor executor, std::optional<std::string> name, TaskPriority priority)
    : executor_(std::move(executor)),
      // Posts of a task (its start, the resumption of its waits) are marked
      // as continuations of the running work: from a pool thread they queue
      // on that thread instead of waking another one. They still never run
      // inline.
      neverExecutor_(boost::asio::prefer(boost::asio::require(executor_, boost::asio::execution::blocking.never),
                                         boost::asio::execution::relationship.continuation)),
      context_(&boost::asio::query(executor_, boost::asio::execution::context)),
      name_(std::move(name)),
      priority_(priority) {}

TaskCore::~TaskCore() = default;

void TaskCore::cancel() {
  // Only the first call gets past the exchange. The flag is set before the lock is taken, which
  // addCancellationHandler relies on.
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  std::vector<std::pair<std::uint64_t, UniqueFunction<void()>>> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers.swap(handlers_);
    // Recorded under the same lock as the swap, so a remover that no longer finds its handler can
    // tell that it may be running and on which thread.
    runningHandlersOn_ = std::this_thread::get_id();
  }
  for (auto& [id, handler] : handlers) handler();
  // The handlers, with whatever they captured, are destroyed before the waiting removers are
  // released.
  handlers.clear();
  {
    std::lock_guard lock(mutex_);
    runningHandlersOn_ = std::thread::id{};
  }
  handlersDone_.notify_all();
}

std::uint64_t TaskCore::addCancellationHandler(UniqueFunction<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    // Tested under the lock: either the handler enters the list before cancel swaps it out, or the
    // flag is already seen here and the handler runs below. It cannot be missed.
    if (!cancelled_.load(std::memory_order_acquire)) {
      auto id = nextHandlerId_++;
      handlers_.emplace_back(id, std::move(handler));
      return id;
    }
  }
  handler();
  // Zero means the handler has already run; removeCancellationHandler ignores that id.
  return 0;
}

void TaskCore::removeCancellationHandler(std::uint64_t id) {
  if (id == 0) return;
  std::unique_lock lock(mutex_);
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->first == id) {
      // Moved out first, so that destroying its captures cannot run foreign code while the mutex
      // is held.
      auto handler = std::move(it->second);
      handlers_.erase(it);
      lock.unlock();
      return;  // `handler` is destroyed outside the lock
    }
  }
  // Taken by a cancellation that may still be running it.
  auto self = std::this_thread::get_id();
  // Waits until the cancelling thread is done, so the caller may then release what the handler
  // uses. A handler that removes itself is on the cancelling thread and passes at once; waiting
  // there would deadlock.
  handlersDone_.wait(lock, [&] { return runningHandlersOn_ == std::thread::id{} || runningHandlersOn_ == self; });
}

std::size_t TaskCore::cancellationHandlerCountForTesting() const {
  std::lock_guard lock(mutex_);
  return handlers_.size();
}

bool TaskCore::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void TaskCore::whenFinished(UniqueFunction<void()> callback) {
  if (!addFinishCallback(callback)) callback();
}

// Moves from `callback` only when it returns true. On false the task has already finished and the
// caller still owns the callback and must run it.
bool TaskCore::addFinishCallback(UniqueFunction<void()>& callback) {
  std::lock_guard lock(mutex_);
  if (finished_) return false;
  // The first callback has a slot of its own, so the vector is needed only from the second one on.
  if (!firstFinishCallback_) {
    firstFinishCallback_ = std::move(callback);
  } else {
    finishCallbacks_.push_back(std::move(callback));
  }
  return true;
}

void TaskCore::attachToParent(const std::shared_ptr<TaskCore>& parent) {
  parent_ = parent;
  // The weak pointer keeps the parent's handler list from extending the child's life. If the
  // parent is already cancelled, the handler runs during this call, the child is cancelled at once
  // and the id is 0.
  parentHandlerId_ = parent->addCancellationHandler([child = weak_from_this()]() {
    if (auto strong = child.lock()) strong->cancel();
  });
}

void TaskCore::finish() {
  UniqueFunction<void()> first;
  std::vector<UniqueFunction<void()>> callbacks;
  if (parentHandlerId_ != 0) {
    // May block while the parent's cancel runs handlers on another thread.
    if (auto parent = parent_.lock()) parent->removeCancellationHandler(parentHandlerId_);
  }
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that empties the callbacks, so a callback added concurrently is
    // either taken here or refused by addFinishCallback, never lost.
    finished_ = true;
    first = std::move(firstFinishCallback_);
    callbacks.swap(finishCallbacks_);
  }
  if (first) first();
  for (auto& callback : callbacks) callback();
}

namespace {

// Registers the waiter of `waitForEnd` with the task (see there).
struct TaskEndWait {
  std::shared_ptr<TaskCore> core;

  template <class Handler>
  void operator()(Handler handler) const {
    // Fetched before the handler is moved into `resume`, as the post below still needs it.
    auto waiterExecutor = boost::asio::get_associated_executor(handler);
    UniqueFunction<void()> resume = [handler = std::move(handler)]() mutable {
      auto executor = boost::asio::get_associated_executor(handler);
      boost::asio::dispatch(executor, std::move(handler));
    };
    if (core->addFinishCallback(resume)) return;
    // The task had already ended, so `resume` was not taken. Posting it keeps the waiter from
    // resuming inside its own initiation.
    boost::asio::post(waiterExecutor, std::move(resume));
  }
};

}  // namespace

Async<void> waitForEnd(std::shared_ptr<TaskCore> core) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(TaskEndWait{std::move(core)},
                                                                                    boost::asio::use_awaitable);
}

TaskCore* currentCore() noexcept { return currentTaskCore; }

// Saving the previous pointer lets scopes nest: an inner scope gives the outer task back when it
// ends.
CurrentCoreScope::CurrentCoreScope(TaskCore* core) noexcept : previous_(currentTaskCore) { currentTaskCore = core; }
CurrentCoreScope::~CurrentCoreScope() { currentTaskCore = previous_; }

// Turns only Asio's operation_aborted into CancellationError. A null pointer and every other
// exception come back unchanged.
std::exception_ptr mapAborted(std::exception_ptr error) {
  if (!error) return error;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& systemError) {
    if (systemError.code() == boost::asio::error::operation_aborted) {
      return std::make_exception_ptr(Foundation::CancellationError());
    }
  } catch (...) {
  }
  return error;
}

std::exception_ptr exceptionFrom(const Foundation::AnyError& error) {
  try {
    error->raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;  // not reached: `raise()` always throws
}

void continuationResumedTwice(const std::string& function) {
  Foundation::fatalError("SWIFT TASK CONTINUATION MISUSE: " + function +
                         " tried to resume its continuation more than once");
}

void continuationLeaked(const std::string& function) {
  std::fprintf(stderr, "SWIFT TASK CONTINUATION MISUSE: %s leaked its continuation!\n", function.c_str());
}

}  // namespace detail

boost::asio::any_io_executor globalExecutor() { return Dispatch::sharedThreadPool().get_executor(); }

boost::asio::any_io_executor underlyingExecutor(const boost::asio::any_io_executor& executor) {
  if (auto* task = executor.target<TaskExecutor>()) return task->core()->executor();
  return executor;
}

// Unwraps a task executor first, then tries each known executor type in turn. An executor of
// another type gives false, even if its work happens to run on this thread.
bool runsInThisThread(const boost::asio::any_io_executor& executor) {
  using boost::asio::io_context;
  using boost::asio::strand;
  using boost::asio::thread_pool;
  if (auto* task = executor.target<TaskExecutor>()) return runsInThisThread(task->core()->executor());
  if (auto* pool = executor.target<thread_pool::executor_type>()) return pool->running_in_this_thread();
  if (auto* context = executor.target<io_context::executor_type>()) return context->running_in_this_thread();
  if (auto* s = executor.target<strand<boost::asio::any_io_executor>>()) return s->running_in_this_thread();
  if (auto* s = executor.target<strand<thread_pool::executor_type>>()) return s->running_in_this_thread();
  if (auto* s = executor.target<strand<io_context::executor_type>>()) return s->running_in_this_thread();
  return false;
}

namespace CurrentTask {

bool isCancelled() {
  auto* core = detail::currentCore();
  return core && core->isCancelled();
}

void checkCancellation() {
  if (isCancelled()) throw Foundation::CancellationError();
}

std::optional<TaskPriority> priority() {
  auto* core = detail::currentCore();
  if (!core) return std::nullopt;
  return core->priority();
}

std::optional<std::string> name() {
  auto* core = detail::currentCore();
  if (!core) return std::nullopt;
  return core->name();
}

std::shared_ptr<detail::TaskCore> core() {
  auto* core = detail::currentCore();
  // Returns an owning pointer, so the caller may keep the core beyond the current scope.
  return core ? core->shared_from_this() : nullptr;
}

}  // namespace CurrentTask

}  // namespace tolvane
