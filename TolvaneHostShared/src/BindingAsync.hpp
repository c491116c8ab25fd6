// Waiting on the core library: polled futures and the tasks behind
// asynchronous callbacks.
//
// The task start and its cancellation are a local adapter on plain Asio (a
// thread pool of the binding layer's own), kept in BindingAsync.cpp alone so
// that it can move onto the shared task runtime.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

#include "TolvaneHostShared/HostCallFrame.hpp"

namespace tolvane {

// A running asynchronous-callback task.
class BindingForeignFutureTask {
 public:
  virtual ~BindingForeignFutureTask() = default;
  // Asks the task to stop; cooperative.
  virtual void cancel() = 0;
};

// Starts the body in a new task on the shared concurrent executor; runs none
// of it in the caller. The body runs with throw-on-cancel off.
std::shared_ptr<BindingForeignFutureTask> startBindingTask(std::function<boost::asio::awaitable<void>()> body);

// Drives a polled future to its end on the awaiting coroutine's executor:
// polls until ready, completes it and checks the status (with the declared
// error's lifter, if any), hands the result buffer to `consume` (buffer
// futures), and frees the future in every case.
boost::asio::awaitable<void> awaitHostFuture(HostFuture future, bool withResult, DeclaredErrorLifter lifter,
                                             std::function<void(HostBuffer)> consume);

// Lifts a buffer future's result as T.
template <class T>
boost::asio::awaitable<T> awaitHostFutureLifting(HostFuture future, DeclaredErrorLifter lifter) {
  std::optional<T> result;
  co_await awaitHostFuture(future, true, lifter, [&](HostBuffer buffer) { result.emplace(lift<T>(buffer)); });
  co_return std::move(*result);
}

// The continuation the library calls for each poll.
void bindingFutureContinuationCallback(std::uint64_t continuationHandle, std::int8_t pollResult);

// Waits not yet resumed (for tests).
std::size_t pendingHostFutureWaits();

}  // namespace tolvane
