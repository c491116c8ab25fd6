// Waiting on the core library: polled futures and the tasks behind
// asynchronous callbacks, both on the shared task runtime (TolvaneKit).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "TolvaneHostShared/HostCallFrame.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// A running asynchronous-callback task, as the foreign-future map holds it.
class BindingForeignFutureTask {
 public:
  virtual ~BindingForeignFutureTask() = default;
  // Asks the task to stop; cooperative.
  virtual void cancel() = 0;
};

// Starts `body` as a detached runtime task with default priority on the
// shared thread pool; runs none of it in the caller. The library calls
// callback entries on its own threads, so the task's own executor is the
// pool, never the caller's thread.
std::shared_ptr<BindingForeignFutureTask> startBindingTask(std::function<Async<void>()> body);

// A pending library future that the application holds. It is freed exactly
// once: by the driver when it is done with it, or when its holder goes away
// without driving it (a coroutine torn down before its first wait). Move-only.
class PendingHostFuture {
 public:
  PendingHostFuture(HostFuture future, bool withResult) : future_(future), withResult_(withResult), owned_(true) {}
  PendingHostFuture(PendingHostFuture&& other) noexcept
      : future_(other.future_), withResult_(other.withResult_), owned_(std::exchange(other.owned_, false)) {}
  PendingHostFuture(const PendingHostFuture&) = delete;
  PendingHostFuture& operator=(const PendingHostFuture&) = delete;
  PendingHostFuture& operator=(PendingHostFuture&&) = delete;
  ~PendingHostFuture() { free(); }

  HostFuture future() const { return future_; }
  // Whether the future gives a result buffer (else it gives none).
  bool withResult() const { return withResult_; }
  // Calls the library's free entry, once.
  void free();

 private:
  HostFuture future_;
  bool withResult_;
  bool owned_;
};

// Drives a polled future to its end: polls until ready (each poll result
// resumes the awaiting coroutine on its own executor), completes it and
// checks the status (with the declared error's lifter, if any), hands the
// result buffer to `consume` (buffer futures), and frees the future in every
// case before it returns or throws. Cancelling the awaiting task does not end
// the wait: there is no way to cancel a library call, so the driver waits
// until the library reports the future ready.
Async<void> awaitHostFuture(PendingHostFuture future, DeclaredErrorLifter lifter,
                            std::function<void(HostBuffer)> consume);

// Lifts a buffer future's result as T.
template <class T>
Async<T> awaitHostFutureLifting(PendingHostFuture future, DeclaredErrorLifter lifter) {
  std::optional<T> result;
  std::function<void(HostBuffer)> consume = [&result](HostBuffer buffer) { result.emplace(lift<T>(buffer)); };
  co_await awaitHostFuture(std::move(future), lifter, std::move(consume));
  co_return std::move(*result);
}

// The continuation the library calls for each poll.
void bindingFutureContinuationCallback(std::uint64_t continuationHandle, std::int8_t pollResult);

// Waits not yet resumed (for tests).
std::size_t pendingHostFutureWaits();

}  // namespace tolvane
