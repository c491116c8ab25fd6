#include "BindingAsync.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>

#include "TolvaneHostShared/BindingHandleMap.hpp"

namespace tolvane {

namespace {

// --- The local task adapter (to move onto the shared runtime).

boost::asio::thread_pool& taskPool() {
  // Never destroyed: tasks may still run while the process exits.
  static auto* pool = new boost::asio::thread_pool(2);
  return *pool;
}

class AsioBindingTask : public BindingForeignFutureTask, public std::enable_shared_from_this<AsioBindingTask> {
 public:
  AsioBindingTask() : strand_(boost::asio::make_strand(taskPool())) {}

  void start(std::function<boost::asio::awaitable<void>()> body) {
    // The completion handler keeps the task, and so its signal, alive until
    // the coroutine ends.
    boost::asio::co_spawn(
        strand_,
        [body = std::move(body)]() -> boost::asio::awaitable<void> {
          co_await boost::asio::this_coro::throw_if_cancelled(false);
          co_await body();
        },
        boost::asio::bind_cancellation_slot(signal_.slot(), [self = shared_from_this()](std::exception_ptr) {}));
  }

  void cancel() override {
    boost::asio::post(strand_, [self = shared_from_this()] { self->signal_.emit(boost::asio::cancellation_type::terminal); });
  }

 private:
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  boost::asio::cancellation_signal signal_;
};

// --- Polled futures.

struct PendingPoll {
  std::function<void(std::int8_t)> resume;
};

BindingHandleMap<std::shared_ptr<PendingPoll>>& continuationMap() {
  static auto* map = new BindingHandleMap<std::shared_ptr<PendingPoll>>();
  return *map;
}

// Waits for one poll result. The wait is in the map before the poll call, so
// a continuation that arrives during the poll finds it.
boost::asio::awaitable<std::int8_t> pollOnce(HostFuture future, bool withResult) {
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(std::int8_t)>(
      [future, withResult](auto handler) {
        auto executor = boost::asio::get_associated_executor(handler);
        auto work = std::make_shared<boost::asio::executor_work_guard<decltype(executor)>>(executor);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto pending = std::make_shared<PendingPoll>();
        // Resumes the waiter on its own executor, by posting.
        pending->resume = [work, shared](std::int8_t result) {
          boost::asio::post(work->get_executor(), [shared, result]() mutable { std::move(*shared)(result); });
          work->reset();
        };
        std::uint64_t handle = continuationMap().insert(std::move(pending));
        const auto& functions = hostFunctions();
        (withResult ? functions.futurePollBuffer : functions.futurePollVoid)(future, &bindingFutureContinuationCallback,
                                                                             handle);
      },
      boost::asio::use_awaitable);
}

}  // namespace

std::shared_ptr<BindingForeignFutureTask> startBindingTask(std::function<boost::asio::awaitable<void>()> body) {
  auto task = std::make_shared<AsioBindingTask>();
  task->start(std::move(body));
  return task;
}

void bindingFutureContinuationCallback(std::uint64_t continuationHandle, std::int8_t pollResult) {
  std::shared_ptr<PendingPoll> pending;
  try {
    pending = continuationMap().remove(continuationHandle);
  } catch (const BindingInternalError&) {
    std::puts("bindingFutureContinuationCallback invalid handle");
    std::fflush(stdout);
    return;
  }
  pending->resume(pollResult);
}

std::size_t pendingHostFutureWaits() { return continuationMap().count(); }

boost::asio::awaitable<void> awaitHostFuture(HostFuture future, bool withResult, DeclaredErrorLifter lifter,
                                             std::function<void(HostBuffer)> consume) {
  // Freed once, whatever happens below.
  struct FreeFuture {
    HostFuture future;
    bool withResult;
    ~FreeFuture() { (withResult ? hostFunctions().futureFreeBuffer : hostFunctions().futureFreeVoid)(future); }
  } freeFuture{future, withResult};

  while (co_await pollOnce(future, withResult) != TOLVANE_HOST_POLL_READY) {
  }
  if (withResult) {
    HostBuffer result = hostCall([&](HostCallStatus* status) { return hostFunctions().futureCompleteBuffer(future, status); },
                                 lifter);
    consume(result);
  } else {
    hostCall([&](HostCallStatus* status) { hostFunctions().futureCompleteVoid(future, status); }, lifter);
  }
}

}  // namespace tolvane
