/*
 * Awaits the wrapper's value through a local copy, so once started it no longer reads this
 * `AnyTask`.
 */
#include "TolvaneKit/Concurrency/AnyTask.hpp"

#include "TolvaneKit/Values/ResultCatching.hpp"

namespace tolvane {

Async<AnyTask::Result> AnyTask::result() const {
  auto wrapper = wrapper_;
  auto value = [wrapper]() { return wrapper->value(); };
  co_return co_await resultCatching<Result>(std::move(value));
}

}  // namespace tolvane
