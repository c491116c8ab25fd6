#pragma once

#include <memory>
#include <optional>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Clock.hpp"
#include "TolvaneKit/Race.hpp"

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
template <class F>
Async<detail::OperationValue<F>> withTaskTimeout(Duration duration, std::optional<Duration> tolerance,
                                                 std::shared_ptr<const Clock> clock, F operation) {
  using T = detail::OperationValue<F>;
  CurrentTask::checkCancellation();
  if (duration <= Duration::zero()) throw TimeoutError();
  auto deadline = clock->now() + duration;
  std::vector<UniqueFunction<Async<T>()>> branches;
  branches.emplace_back([clock, deadline, tolerance]() -> Async<T> {
    co_await clock->sleep(deadline, tolerance);
    throw TimeoutError();
  });
  branches.emplace_back(std::move(operation));
  co_return co_await race<T>(std::move(branches));
}

// The same on the continuous clock.
template <class F>
Async<detail::OperationValue<F>> withTaskTimeout(Duration duration, std::optional<Duration> tolerance, F operation) {
  return withTaskTimeout(duration, tolerance, continuousClock(), std::move(operation));
}

}  // namespace tolvane
