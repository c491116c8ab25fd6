#include <gtest/gtest.h>

#include <future>

#include "TolvaneKit/Continuation.hpp"
#include "TolvaneKit/Task.hpp"

using namespace tolvane;

namespace {

TEST(TaskTest, Smoke) {
  auto task = startTask([]() -> Async<int> { co_return 42; });
  std::promise<int> promise;
  startTask([task, &promise]() -> Async<void> { promise.set_value(co_await task.value()); });
  EXPECT_EQ(promise.get_future().get(), 42);
}

}  // namespace
