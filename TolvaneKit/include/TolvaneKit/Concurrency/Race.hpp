#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

namespace detail {

// Cancels a task when the operation waiting for its end is cancelled; the
// wait itself goes on until the task has ended.
struct CancelTaskOnSignal {
  std::shared_ptr<TaskCore> core;
  void operator()(boost::asio::cancellation_type type) const {
    if (type != boost::asio::cancellation_type::none) core->cancel();
  }
};

struct TaskEndInitiation {
  std::shared_ptr<TaskCore> core;

  template <class Handler>
  void operator()(Handler handler) const {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.template emplace<CancelTaskOnSignal>(CancelTaskOnSignal{core});
    auto task = core;  // this initiation may be gone once the handler ran
    // Completed where the task ends: a parallel group's handlers carry the
    // system executor (any thread), and posting there would hop to Asio's
    // separate system pool and back. A task that has already ended
    // completes by a post, never inside this initiation.
    UniqueFunction<void()> complete = [handler = std::move(handler)]() mutable {
      auto executor = boost::asio::get_associated_executor(handler);
      boost::asio::dispatch(executor, std::move(handler));
    };
    if (task->addFinishCallback(complete)) return;
    auto executor = task->neverBlockingExecutor();
    boost::asio::post(executor, std::move(complete));
  }
};

// An Asio operation that completes when the task ends; cancelling the
// operation cancels the task (cooperatively) and still waits for its end.
template <class Token>
auto asyncWaitForEnd(std::shared_ptr<TaskCore> core, Token&& token) {
  return boost::asio::async_initiate<Token, void()>(TaskEndInitiation{std::move(core)}, token);
}

template <class T>
T outcomeOf(const TaskState<T>& state) {
  if (state.error()) std::rethrow_exception(state.error());
  if constexpr (!std::is_void_v<T>) return *state.storedValue();
}

// Waits until every task in `cores` has ended, cancelling the others as
// soon as the first one ends; returns the index of the first.
inline Async<std::size_t> firstToEnd(std::vector<std::shared_ptr<TaskCore>> cores) {
  using Operation = decltype(asyncWaitForEnd(std::shared_ptr<TaskCore>(), boost::asio::deferred));
  std::vector<Operation> operations;
  operations.reserve(cores.size());
  for (auto& core : cores) operations.push_back(asyncWaitForEnd(core, boost::asio::deferred));
  auto group = boost::asio::experimental::make_parallel_group(std::move(operations));
  auto order = co_await group.async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
  co_return order.at(0);
}

}  // namespace detail

// Runs every branch as a child task of the caller, on the caller's executor,
// and ends with the first outcome, value or error; the other branches are
// cancelled (cooperatively), and the race returns only once all of them have
// ended. Cancelling the caller cancels every branch.
template <class T>
Async<T> race(std::vector<UniqueFunction<Async<T>()>> branches) {
  auto executor = underlyingExecutor(co_await boost::asio::this_coro::executor);
  std::vector<Task<T>> children;
  children.reserve(branches.size());
  std::vector<std::shared_ptr<detail::TaskCore>> cores;
  cores.reserve(branches.size());
  for (auto& branch : branches) {
    children.push_back(startChildTask(std::move(branch), executor));
    cores.push_back(children.back().state());
  }
  auto first = co_await detail::firstToEnd(std::move(cores));
  co_return detail::outcomeOf(*children.at(first).state());
}

// The same with the branches as separate callables of one value type.
template <class F, class... Fs>
auto race(F first, Fs... rest) -> Async<detail::OperationValue<F>> {
  using T = detail::OperationValue<F>;
  std::vector<UniqueFunction<Async<T>()>> branches;
  branches.emplace_back(std::move(first));
  (branches.emplace_back(std::move(rest)), ...);
  return race<T>(std::move(branches));
}

}  // namespace tolvane
