/*
 * Awaits the wrapped task, returning a thrown error as data.
 */
#include "TolvaneKit/AnyTask.hpp"

namespace tolvane {

Async<AnyTask::Result> AnyTask::result() const {
  // With this local copy, nothing reads `this` after the await.
  auto wrapper = wrapper_;
  Result result;
  try {
    result.value = co_await wrapper->value();
  } catch (...) {
    result.error = Foundation::currentError();
  }
  co_return result;
}

}  // namespace tolvane
