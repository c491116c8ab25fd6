#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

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

// Runs `operation` (a callable returning an `Async<T>`) against a deadline
// `duration` from now on `clock`, racing it with a timer child (see `race`).
// Throws the cancellation error in an already cancelled task and
// `TimeoutError` for a duration that is not positive, both without starting
// the operation; otherwise returns the first outcome: the operation's value
// or error, or `TimeoutError` when the deadline comes first (or the timer's
// cancellation error when the caller is cancelled and the timer ends first).
// Returns only after both children have ended, so an operation that ignores
// cancellation keeps the caller waiting past the deadline.
//
// The operation's child starts first, by a posted hop of the caller, and
// runs its first stretch there; the timer child starts right after it, and
// only when the operation has not ended by then. An operation that ends at
// once thus never arms a timer: its timer child would only have been
// started to be cancelled, with no outcome anyone could see.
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
  auto sleep = [clock, deadline, tolerance]() { return clock->sleep(deadline, tolerance); };
  auto timer = detail::start(std::move(sleep), TaskOptions{std::nullopt, std::nullopt, executor},
                             detail::StartMode::inlineFirst, detail::Inheritance::context, parent);
  std::vector<std::shared_ptr<detail::TaskCore>> children{child.state(), timer.state()};
  auto first = co_await detail::firstToEnd(std::move(children));
  if (first == 0) co_return detail::outcomeOf(*child.state());
  detail::outcomeOf(*timer.state());  // the timer's cancellation error
  throw TimeoutError();
}

// The same on the continuous clock.
template <class F>
Async<detail::OperationValue<F>> withTaskTimeout(Duration duration, std::optional<Duration> tolerance, F operation) {
  return withTaskTimeout(duration, tolerance, continuousClock(), std::move(operation));
}

}  // namespace tolvane
