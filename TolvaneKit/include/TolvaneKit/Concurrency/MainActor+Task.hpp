// Tasks on the main actor: the one way to start one.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::MainActor {

// Returns the options of a task that runs on the main actor, with `name`
// and `priority`. Stops the process when no main loop is bound.
inline TaskOptions taskOptions(std::optional<std::string> name = std::nullopt,
                               std::optional<TaskPriority> priority = std::nullopt) {
  return TaskOptions{std::move(name), priority, executor()};
}

// Starts `operation` (a callable returning an `Async<T>`) as a task on the
// main actor, as `tolvane::startTask` does: nothing of it runs in the
// caller, and without a priority it takes the current task's.
template <class F>
auto startTask(F operation, std::optional<std::string> name = std::nullopt,
               std::optional<TaskPriority> priority = std::nullopt) {
  return ::tolvane::startTask(std::move(operation), taskOptions(std::move(name), priority));
}

// Starts a detached task on the main actor, as `tolvane::startDetachedTask`
// (no priority inherited). Every caller says who stops it.
template <class F>
auto startDetachedTask(F operation, std::optional<std::string> name = std::nullopt,
                       std::optional<TaskPriority> priority = std::nullopt) {
  return ::tolvane::startDetachedTask(std::move(operation), taskOptions(std::move(name), priority));
}

// Starts an immediate task on the main actor, as
// `tolvane::startImmediateTask`: inline when the caller already runs on the
// main actor, posted otherwise.
template <class F>
auto startImmediateTask(F operation, std::optional<std::string> name = std::nullopt,
                        std::optional<TaskPriority> priority = std::nullopt) {
  return ::tolvane::startImmediateTask(std::move(operation), taskOptions(std::move(name), priority));
}

// Starts a child of the current task on the main actor: cancelling the
// current task cancels it.
template <class F>
auto startChildTask(F operation) {
  return ::tolvane::startChildTask(std::move(operation), executor());
}

// Runs `body` (a plain callable) on the main thread without waiting for it:
// at once on the main thread, inside the main loop or outside it (a test's
// body, the program's start, its exit after the loop ended); elsewhere in a
// detached main-actor task that ends with `body` (nothing else stops it).
// Without a main loop there is no main actor, and nothing is run.
template <class F>
void runOrStartDetached(F body) {
  if (isMainThread()) {
    body();
    return;
  }
  if (!Dispatch::DispatchQueue::hasMain()) return;
  startDetachedTask([body = std::move(body)]() mutable -> Async<void> {
    body();
    co_return;
  });
}

}  // namespace tolvane::MainActor
