#pragma once

#include <type_traits>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Task.hpp"

namespace tolvane {

// Awaits `operation` (a callable returning an `Async<T>`) in the caller's
// own coroutine, so on the caller's executor, and makes a result of type R
// from its value (`R::success(value)`, or `R::success()` for no value) or
// its error (`R::failure(Foundation::AnyError)`).
template <class R, class F>
Async<R> resultCatching(F operation) {
  try {
    if constexpr (std::is_void_v<detail::OperationValue<F>>) {
      co_await operation();
      co_return R::success();
    } else {
      co_return R::success(co_await operation());
    }
  } catch (...) {
    co_return R::failure(Foundation::currentError());
  }
}

}  // namespace tolvane
