#pragma once

#include <type_traits>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/Result.hpp"

namespace tolvane {

// Awaits `operation` (a callable returning an `Async<T>`) in the caller's
// own coroutine, so on the caller's executor, and makes a result of type R
// from its value (`R::success(value)`, or `R::success()` for no value) or
// its error (`R::failure(Foundation::AnyError)`). R defaults to the kit's
// `Result<T>`.
template <class R = void, class F>
auto resultCatching(F operation) -> Async<std::conditional_t<std::is_void_v<R>, Result<detail::OperationValue<F>>, R>> {
  using Made = std::conditional_t<std::is_void_v<R>, Result<detail::OperationValue<F>>, R>;
  try {
    if constexpr (std::is_void_v<detail::OperationValue<F>>) {
      co_await operation();
      co_return Made::success();
    } else {
      co_return Made::success(co_await operation());
    }
  } catch (...) {
    co_return Made::failure(Foundation::currentError());
  }
}

}  // namespace tolvane
