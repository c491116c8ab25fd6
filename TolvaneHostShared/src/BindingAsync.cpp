#include "BindingAsync.hpp"

#include <boost/asio/this_coro.hpp>

#include <cstdio>
#include <exception>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneHostShared/BindingHandleMap.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane {

namespace {

// --- Asynchronous-callback tasks.

class BindingTask final : public BindingForeignFutureTask {
 public:
  explicit BindingTask(Task<void> task) : task_(std::move(task)) {}
  void cancel() override { task_.cancel(); }

 private:
  Task<void> task_;
};

// --- Polled futures.

// Each entry is the one-shot continuation of one poll; the library's
// continuation callback takes it out and resumes it.
BindingHandleMap<Continuation<std::int8_t>>& continuationMap() {
  static Foundation::NoDestructor<BindingHandleMap<Continuation<std::int8_t>>> map;
  return *map;
}

// Waits for one poll result. The wait is in the map before the poll call, so
// a continuation that arrives during the poll (on any thread) finds it; the
// waiter resumes on its own executor either way.
Async<std::int8_t> pollOnce(HostFuture future, bool withResult) {
  auto poll = [future, withResult](Continuation<std::int8_t> continuation) {
    std::uint64_t handle = continuationMap().insert(std::move(continuation));
    const auto& functions = hostFunctions();
    (withResult ? functions.futurePollBuffer : functions.futurePollVoid)(future, &bindingFutureContinuationCallback,
                                                                         handle);
  };
  co_return co_await withCheckedContinuation<std::int8_t>("bindingFuturePoll", std::move(poll));
}

Async<void> driveHostFuture(HostFuture future, bool withResult, DeclaredErrorLifter lifter,
                            std::function<void(HostBuffer)> consume) {
  for (;;) {
    std::int8_t pollResult = co_await pollOnce(future, withResult);
    if (pollResult == TOLVANE_HOST_POLL_READY) break;
  }
  if (withResult) {
    HostBuffer result =
        hostCall([&](HostCallStatus* status) { return hostFunctions().futureCompleteBuffer(future, status); }, lifter);
    consume(result);
  } else {
    hostCall([&](HostCallStatus* status) { hostFunctions().futureCompleteVoid(future, status); }, lifter);
  }
}

}  // namespace

std::shared_ptr<BindingForeignFutureTask> startBindingTask(std::function<Async<void>()> body) {
  // Stopped by the library: it frees the foreign future, which cancels the
  // task; the task ends by itself when `body` does.
  return std::make_shared<BindingTask>(startDetachedTask(std::move(body)));
}

void bindingFutureContinuationCallback(std::uint64_t continuationHandle, std::int8_t pollResult) {
  std::optional<Continuation<std::int8_t>> continuation;
  try {
    continuation.emplace(continuationMap().remove(continuationHandle));
  } catch (const BindingInternalError&) {
    std::puts("bindingFutureContinuationCallback invalid handle");
    std::fflush(stdout);
    return;
  }
  continuation->resume(pollResult);
}

std::size_t pendingHostFutureWaits() { return continuationMap().count(); }

void PendingHostFuture::free() {
  if (!std::exchange(owned_, false)) return;
  (withResult_ ? hostFunctions().futureFreeBuffer : hostFunctions().futureFreeVoid)(future_);
}

Async<void> awaitHostFuture(PendingHostFuture future, DeclaredErrorLifter lifter,
                            std::function<void(HostBuffer)> consume) {
  // Runtime tasks never throw on cancellation. A caller outside the runtime
  // may run with Asio's throw-on-cancel on; it is off while the driver runs,
  // so that an Asio cancellation cannot end the wait before the library does.
  const bool throwIfCancelled = co_await boost::asio::this_coro::throw_if_cancelled();
  if (throwIfCancelled) co_await boost::asio::this_coro::throw_if_cancelled(false);
  std::exception_ptr error;
  try {
    co_await driveHostFuture(future.future(), future.withResult(), lifter, std::move(consume));
  } catch (...) {
    error = std::current_exception();
  }
  future.free();
  if (throwIfCancelled) co_await boost::asio::this_coro::throw_if_cancelled(true);
  if (error) std::rethrow_exception(error);
}

}  // namespace tolvane
