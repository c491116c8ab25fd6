#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Race.hpp"

namespace tolvane {

// Thrown when an operation outlasts its time-out. Carries no text of its
// own; any two are equal.
class TimeoutError : public Foundation::ErrorBase<TimeoutError> {
 public:
  std::string typeName() const override { return "TolvaneKit.TimeoutError"; }
  std::string debugDescription() const override { return "TimeoutError()"; }
  bool operator==(const TimeoutError&) const { return true; }
};

namespace detail {

// Ends a sleeper when the operation waiting for it is cancelled.
struct CancelSleepOnSignal {
  std::shared_ptr<Sleeper> sleeper;
  void operator()(boost::asio::cancellation_type type) const {
    if (type != boost::asio::cancellation_type::none) sleeper->cancel();
  }
};

struct SleepEndInitiation {
  std::shared_ptr<Sleeper> sleeper;

  template <class Handler>
  void operator()(Handler handler) const {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.template emplace<CancelSleepOnSignal>(CancelSleepOnSignal{sleeper});
    auto waiting = sleeper;  // this initiation may be gone once the handler ran
    // Completed where the wait ends, as a task's end is (see
    // `TaskEndInitiation`).
    waiting->setCompletion([handler = std::move(handler)](SleepOutcome outcome) mutable {
      auto executor = boost::asio::get_associated_executor(handler);
      boost::asio::dispatch(executor, [handler = std::move(handler), outcome]() mutable { handler(outcome); });
    });
  }
};

// An Asio operation that completes with the sleeper's outcome; cancelling
// the operation cancels the sleeper.
template <class Token>
auto asyncWaitForSleep(std::shared_ptr<Sleeper> sleeper, Token&& token) {
  return boost::asio::async_initiate<Token, void(SleepOutcome)>(SleepEndInitiation{std::move(sleeper)}, token);
}

}  // namespace detail

// Runs `operation` (a callable returning an `Async<T>`) against a deadline
// `duration` from now on `clock`: the operation's child task races the
// clock's cancellable wait in one parallel group. Throws the cancellation
// error in an already cancelled task and `TimeoutError` for a duration that
// is not positive, both without starting the operation; otherwise returns
// the first outcome: the operation's value or error, or `TimeoutError` when
// the deadline comes first (or the cancellation error when the caller is
// cancelled and its cancellation ends the wait first). Returns only after
// the operation's child has ended, so an operation that ignores cancellation
// keeps the caller waiting past the deadline.
//
// The operation's child starts first, by a posted hop of the caller, and
// runs its first stretch there; the wait begins right after it, and only
// when the operation has not ended by then. An operation that ends at once
// thus never arms a timer: it would only have been started to be
// cancelled, with no outcome anyone could see. The wait needs no task and
// reports its end as a value, so a race that the operation wins costs no
// exception; `TimeoutError` is made only when the deadline wins.
template <class F>
Async<detail::OperationValue<F>> withTaskTimeout(Duration duration, std::optional<Duration> tolerance,
                                                 std::shared_ptr<const Clock> clock, F operation) {
  CurrentTask::checkCancellation();
  if (duration <= Duration::zero()) throw TimeoutError();
  auto deadline = clock->now() + duration;
  auto executor = underlyingExecutor(co_await boost::asio::this_coro::executor);
  co_await boost::asio::post(boost::asio::use_awaitable);
  auto parent = CurrentTask::core();
  auto child = detail::start(std::move(operation), TaskOptions{std::nullopt, std::nullopt, executor},
                             detail::StartMode::inlineFirst, detail::Inheritance::context, parent);
  if (child.state()->hasOutcome()) co_return detail::outcomeOf(*child.state());
  auto sleeper = std::make_shared<detail::Sleeper>();
  detail::startSleep(clock, deadline, tolerance, sleeper, executor);
  // The caller's cancellation ends the wait at once; the operation's child
  // is cancelled with it as the caller's child.
  std::uint64_t handlerId = 0;
  if (parent) {
    UniqueFunction<void()> onCancel = [sleeper] { sleeper->cancel(); };
    handlerId = parent->addCancellationHandler(std::move(onCancel));
  }
  // Named first: see withCheckedContinuation on temporaries in awaits.
  auto group =
      boost::asio::experimental::make_parallel_group(detail::asyncWaitForEnd(child.state(), boost::asio::deferred),
                                                     detail::asyncWaitForSleep(sleeper, boost::asio::deferred));
  auto [order, outcome] =
      co_await group.async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
  if (parent) parent->removeCancellationHandler(handlerId);
  if (order[0] == 0) co_return detail::outcomeOf(*child.state());
  if (outcome == SleepOutcome::cancelled) throw Foundation::CancellationError();
  throw TimeoutError();
}

// The same on the continuous clock.
template <class F>
Async<detail::OperationValue<F>> withTaskTimeout(Duration duration, std::optional<Duration> tolerance, F operation) {
  return withTaskTimeout(duration, tolerance, continuousClock(), std::move(operation));
}

}  // namespace tolvane
