#pragma once

#include <type_traits>
#include <utility>

#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::WindowManagement {

// Runs `body` (synchronous) on the main actor in a task of its own and
// hands its value or error back to the awaiting handler.
template <class F>
Async<std::invoke_result_t<F&>> onMainActor(F body) {
  using Value = std::invoke_result_t<F&>;
  auto task = MainActor::startTask([body = std::move(body)]() mutable -> Async<Value> { co_return body(); });
  co_return co_await task.value();
}

}  // namespace tolvane::WindowManagement
