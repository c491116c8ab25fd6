/*
 * Exercises a value that tasks can await before it is set: waiters queue up, set() resumes them,
 * and later readers take the stored value without waiting. Each test starts its waiters, polls
 * waiterCount() until they are registered, and only then sets, cancels or destroys, because acting
 * earlier would race with the start of the waiting task. The first test runs its waiters on the
 * main actor so that the order of resumption can be recorded.
 */
#include "TolvaneKit/Concurrency/AsyncLazy.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"

namespace tolvane {
namespace {

using tolvane::testing::runBlocking;
using tolvane::testing::waitForValue;
using tolvane::testing::waitUntil;

// Starts a task that waits for `lazy`'s value, and returns once the wait is
// registered, so that waiters are numbered in the order they began. The
// waiter does not keep `lazy` alive while it waits.
template <class T>
Task<T> startWaiter(const std::shared_ptr<AsyncLazy<T>>& lazy, std::size_t registeredBefore) {
  // A strong capture would keep the object alive for as long as the task waits, and lazy.reset()
  // in the destruction test would then destroy nothing.
  std::weak_ptr<AsyncLazy<T>> weak = lazy;
  auto task = startTask([weak]() -> Async<T> {
    // The pointer from lock() is a temporary that dies at the end of this statement, before the
    // co_await below can suspend.
    auto value = weak.lock()->value();
    co_return co_await std::move(value);
  });
  // The caller passes how many waiters are already there, 0 and then 1, so the count must reach 1
  // and then 2.
  EXPECT_TRUE(waitUntil([&] { return runBlocking([lazy] { return lazy->waiterCount(); }) == registeredBefore + 1; }));
  return task;
}

TEST(AsyncLazyTest, EarlyWaitersAreResumedInTheOrderTheyBeganWaiting) {
  tolvane::testing::MainActorLoop loop;
  auto lazy = std::make_shared<AsyncLazy<std::string>>();
  auto order = std::make_shared<std::vector<std::string>>();  // on the main loop
  std::vector<Task<void>> waiters;
  for (std::size_t index = 0; index < 3; ++index) {
    auto task = MainActor::startTask([lazy, order, index]() -> Async<void> {
      auto value = co_await lazy->value();
      order->push_back(std::to_string(index) + ":" + value);
    });
    // Without this wait the tasks could register in another order, and the indexes would not show
    // who began waiting first.
    ASSERT_TRUE(waitUntil([&] { return runBlocking([lazy] { return lazy->waiterCount(); }) == index + 1; }));
    waiters.push_back(task);
  }
  EXPECT_TRUE(order->empty());

  runBlocking([lazy] { return lazy->set("backend"); });
  for (const auto& waiter : waiters) waitForValue(waiter);
  EXPECT_EQ(*order, (std::vector<std::string>{"0:backend", "1:backend", "2:backend"}));
  EXPECT_EQ(runBlocking([lazy] { return lazy->waiterCount(); }), 0u);
}

TEST(AsyncLazyTest, ALaterSetReplacesTheValueAndLaterReadersGetItAtOnce) {
  auto lazy = std::make_shared<AsyncLazy<int>>();
  auto early = startWaiter(lazy, 0);
  runBlocking([lazy] { return lazy->set(1); });
  EXPECT_EQ(waitForValue(early), 1);
  EXPECT_EQ(runBlocking([lazy] { return lazy->value(); }), 1);

  runBlocking([lazy] { return lazy->set(2); });
  EXPECT_EQ(runBlocking([lazy] { return lazy->value(); }), 2);
  EXPECT_EQ(runBlocking([lazy] { return lazy->waiterCount(); }), 0u);
}

TEST(AsyncLazyTest, DestructionFailsEveryWaiterWithACancellationError) {
  auto lazy = std::make_shared<AsyncLazy<int>>();
  auto first = startWaiter(lazy, 0);
  auto second = startWaiter(lazy, 1);
  lazy.reset();
  EXPECT_THROW(waitForValue(first), Foundation::CancellationError);
  EXPECT_THROW(waitForValue(second), Foundation::CancellationError);
}

TEST(AsyncLazyTest, ACancelledWaiterStillGetsTheValue) {
  auto lazy = std::make_shared<AsyncLazy<int>>();
  auto waiter = startWaiter(lazy, 0);
  // Cancelling only marks the task: it stays unfinished until set(7), then returns 7 and still
  // reports itself as cancelled.
  waiter.cancel();
  EXPECT_FALSE(waiter.isFinished());
  runBlocking([lazy] { return lazy->set(7); });
  EXPECT_EQ(waitForValue(waiter), 7);
  EXPECT_TRUE(waiter.isCancelled());
}

}  // namespace
}  // namespace tolvane
