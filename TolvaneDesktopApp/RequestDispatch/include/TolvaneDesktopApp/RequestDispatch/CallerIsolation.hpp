#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <type_traits>
#include <utility>

#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The actor an outgoing request's caller runs on, as its executor (the main
// actor's, an actor's strand), or none: the shared pool. Each step of a
// request that must run "on the caller's isolation" runs there.
using CallerIsolation = boost::asio::any_io_executor;

// Returns the executor that `isolation` stands for: itself, or the shared
// pool for none.
inline boost::asio::any_io_executor isolationExecutor(const CallerIsolation& isolation) {
  return isolation ? isolation : globalExecutor();
}

// Runs `operation` (a callable returning an `Async<T>`) on the executor of
// `isolation`: inline when the caller already runs there (the usual case,
// which costs nothing), else as a task there. The awaiting coroutine goes on
// on its own executor afterwards, as every coroutine does.
template <class F>
auto onIsolation(CallerIsolation isolation, F operation) -> Async<typename std::invoke_result_t<F&>::value_type> {
  auto executor = isolationExecutor(isolation);
  if (runsInThisThread(executor)) {
    auto direct = operation();
    co_return co_await std::move(direct);
  }
  auto task = startTask(std::move(operation), TaskOptions{std::nullopt, std::nullopt, std::move(executor)});
  co_return co_await task.value();
}

}  // namespace tolvane
