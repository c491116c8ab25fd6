#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::MainActor {

namespace detail {
// Stops the process for an error that `runSync` did not declare.
[[noreturn]] void unexpectedRaisedError(std::exception_ptr error);

// Runs `body`, letting only errors of type E (any error for `void`) pass.
template <class E, class F>
auto checkedRun(F& body) -> std::invoke_result_t<F&> {
  if constexpr (std::is_void_v<E>) {
    return body();
  } else {
    try {
      return body();
    } catch (const E&) {
      throw;
    } catch (...) {
      unexpectedRaisedError(std::current_exception());
    }
  }
}
}  // namespace detail

// Reaches the main actor from any thread without blocking: on the main
// thread runs `current` at once (checking that the caller is inside the
// main loop); elsewhere starts a task on the main actor that awaits
// `orAsync` (a callable returning an `Async<void>`), and returns without
// waiting for it.
template <class Current, class OrAsync>
void run(Current current, OrAsync orAsync) {
  if (isMainThread()) {
    preconditionIsolated();
    current();
    return;
  }
  // Immediate, so it would start at once on the main actor; from here it is
  // always posted there. Nobody waits for it: it ends with `orAsync`.
  startImmediateTask(std::move(orAsync));
}

// Runs `body` on the main thread and returns its result or throws its error:
// inline on the main thread, otherwise by a synchronous submission to the
// main queue (the calling thread blocks; it must not hold anything the main
// thread waits for). An error not of type E (E = void: any error) stops the
// process with "Unexpected raised error: " and its description.
template <class E = void, class F>
auto runSync(F body) -> std::invoke_result_t<F&> {
  if (isMainThread()) {
    preconditionIsolated();
    return detail::checkedRun<E>(body);
  }
  return Dispatch::DispatchQueue::main().sync([&body]() { return detail::checkedRun<E>(body); });
}

}  // namespace tolvane::MainActor
