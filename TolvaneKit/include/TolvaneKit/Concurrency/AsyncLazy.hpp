#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// A value that is set once (or replaced) and awaited by many: an actor whose
// store is either the list of suspended waiters or the value. A waiter that
// comes before the value suspends, with no time limit, until `set`; the
// waiters are resumed in the order in which they began waiting. Cancelling a
// waiting task does not end its wait: it still gets the value. Destroying the
// object resumes the waiters still suspended, in order, with a
// `Foundation::CancellationError`.
//
// The store lives on the actor's strand and is shared with the jobs that run
// there, so a job queued before the destruction never touches a dead object.
// T is copied to each waiter. Safe to use from any thread.
template <class T>
class AsyncLazy {
 public:
  // The actor's strand runs on `executor` (the shared pool when empty).
  explicit AsyncLazy(boost::asio::any_io_executor executor = {})
      : actor_("AsyncLazy", std::move(executor)), store_(std::make_shared<Store>()) {}
  ~AsyncLazy() {
    // The store is touched only on the strand, so the waiters are failed
    // there, after every job queued before the destruction.
    boost::asio::post(actor_.executor(), [store = store_] { store->failWaiters(); });
  }
  AsyncLazy(const AsyncLazy&) = delete;
  AsyncLazy& operator=(const AsyncLazy&) = delete;

  // Returns the value at once when it is set; otherwise waits for `set`.
  // Reading the store and registering the waiter happen in one turn of the
  // actor, so a value set at the same moment is never missed.
  Async<T> value() const {
    return actor_.isolated([store = store_]() -> Async<T> {
      if (store->value) co_return *store->value;
      if (store->destroyed) throw Foundation::CancellationError();
      auto addWaiter = [store](Continuation<T> continuation) { store->waiters.push_back(std::move(continuation)); };
      co_return co_await withCheckedContinuation<T>("AsyncLazy.value", std::move(addWaiter));
    });
  }

  // Stores `value` and resumes every waiter with it, in the order in which
  // they began waiting. A value set before is released and replaced, and
  // nobody is resumed.
  Async<void> set(T value) {
    return actor_.isolated([store = store_, value = std::move(value)]() mutable -> Async<void> {
      store->value = std::move(value);
      auto waiters = std::exchange(store->waiters, {});
      for (const auto& waiter : waiters) waiter.resume(*store->value);
      co_return;
    });
  }

  // The number of suspended waiters (for tests that order their callers).
  Async<std::size_t> waiterCount() const {
    return actor_.isolated([store = store_]() -> Async<std::size_t> { co_return store->waiters.size(); });
  }

 private:
  struct Store {
    std::optional<T> value;
    std::vector<Continuation<T>> waiters;
    bool destroyed = false;

    void failWaiters() {
      destroyed = true;
      value.reset();
      auto pending = std::exchange(waiters, {});
      for (const auto& waiter : pending) waiter.resumeThrowing(Foundation::CancellationError());
    }
  };

  Actor actor_;
  std::shared_ptr<Store> store_;  // on actor_
};

}  // namespace tolvane
