#pragma once

#include <optional>

#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence.hpp"

namespace tolvane {

namespace detail {
template <class S, class Body>
Async<void> consumeEach(S sequence, Body body) {
  auto iterator = sequence.makeAsyncIterator();
  while (auto element = co_await iterator.next()) co_await body(std::move(*element));
}
}  // namespace detail

// Consumes `sequence` in a new task that inherits the current priority
// (unless one is given), on no actor: `body` (returning an `Async<void>`) is
// awaited for each element before the next is requested. A failure of the
// sequence or of the body ends the task with that error. The loop has no
// cancellation check of its own. Keep the returned handle: dropping its
// last copy cancels the task.
template <AsyncSequence S, class Body>
AnyTask forEach(S sequence, Body body, std::optional<TaskPriority> priority = std::nullopt) {
  return AnyTask(startTask(
      [sequence = std::move(sequence), body = std::move(body)]() mutable {
        return detail::consumeEach(std::move(sequence), std::move(body));
      },
      TaskOptions{std::nullopt, priority, {}}));
}

// The same in a detached task (medium priority unless one is given).
template <AsyncSequence S, class Body>
AnyTask forEachDetached(S sequence, Body body, std::optional<TaskPriority> priority = std::nullopt) {
  return AnyTask(startDetachedTask(
      [sequence = std::move(sequence), body = std::move(body)]() mutable {
        return detail::consumeEach(std::move(sequence), std::move(body));
      },
      TaskOptions{std::nullopt, priority, {}}));
}

}  // namespace tolvane
