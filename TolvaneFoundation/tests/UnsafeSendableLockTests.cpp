#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <thread>

#include "TolvaneFoundation/UnsafeSendable+Lock.hpp"
#include "TolvaneFoundation/UnsafeSendable+NSWeak.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

using namespace tolvane;
using tolvane::testing::waitForValue;

namespace {

// Runs what is ready on `context` (which stops whenever it runs out of
// work, so it is restarted first).
void runReady(boost::asio::io_context& context) {
  context.restart();
  context.poll();
}

// Starts `waiter` on a loop that runs only when this thread runs it, so
// that the test knows it has reached its wait before anything is stored.
template <class F>
auto startPolled(boost::asio::io_context& context, F waiter) {
  auto task = startTask(std::move(waiter), TaskOptions{std::nullopt, std::nullopt, context.get_executor()});
  runReady(context);
  return task;
}

TEST(UnsafeSendableLockTest, HoldsAnOptionalValueSharedByCopies) {
  UnsafeSendableLock<std::string> lock(std::string("first"));
  auto copy = lock;
  EXPECT_EQ(copy.unwrapped(), "first");
  copy.set(std::string("second"));
  EXPECT_EQ(lock.unsafelyUnwrapped(), "second");
  lock.set(std::nullopt);
  EXPECT_EQ(copy.unwrapped(), std::nullopt);
}

TEST(UnsafeSendableLockDeathTest, UnwrappingAnEmptyLockStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UnsafeSendableLock<int> lock;
  EXPECT_DEATH((void)lock.unsafelyUnwrapped(), "UnsafeSendable.Lock unwrapped while empty");
}

TEST(UnsafeSendableLockTest, AValuePresentAlreadyIsReturnedAtOnce) {
  UnsafeSendableLock<int> lock(7);
  EXPECT_EQ(
      tolvane::testing::runBlocking([lock]() -> Async<int> { co_return co_await lock.unwrappedContinuously(false); }),
      7);
  EXPECT_EQ(lock.unwrapped(), 7);
  EXPECT_EQ(
      tolvane::testing::runBlocking([lock]() -> Async<int> { co_return co_await lock.unwrappedContinuously(true); }),
      7);
  EXPECT_EQ(lock.unwrapped(), std::nullopt);
}

TEST(UnsafeSendableLockTest, AWaiterReturnsOnceAnotherPartySetsAValue) {
  for (bool clearing : {true, false}) {
    UnsafeSendableLock<int> lock;
    boost::asio::io_context context;
    auto waiter = startPolled(
        context, [lock, clearing]() -> Async<int> { co_return co_await lock.unwrappedContinuously(clearing); });
    EXPECT_FALSE(waiter.isFinished());
    // Storing nothing wakes nobody.
    lock.set(std::nullopt);
    runReady(context);
    EXPECT_FALSE(waiter.isFinished());

    std::thread setter([lock] { lock.set(42); });
    setter.join();
    runReady(context);
    EXPECT_EQ(waitForValue(waiter), 42);
    EXPECT_EQ(lock.unwrapped(), clearing ? std::nullopt : std::optional<int>(42)) << "clearing " << clearing;
  }
}

TEST(UnsafeSendableLockTest, CancellationDoesNotEndTheWait) {
  UnsafeSendableLock<int> lock;
  boost::asio::io_context context;
  auto waiter = startPolled(context, [lock]() -> Async<int> { co_return co_await lock.unwrappedContinuously(true); });
  waiter.cancel();
  runReady(context);
  EXPECT_FALSE(waiter.isFinished());
  lock.set(3);
  runReady(context);
  EXPECT_EQ(waitForValue(waiter), 3);
}

TEST(UnsafeSendableLockTest, AClearingWaiterTakesTheValueFromThoseAfterIt) {
  UnsafeSendableLock<int> lock;
  boost::asio::io_context context;
  auto reader = startPolled(context, [lock]() -> Async<int> { co_return co_await lock.unwrappedContinuously(false); });
  auto taker = startPolled(context, [lock]() -> Async<int> { co_return co_await lock.unwrappedContinuously(true); });
  auto late = startPolled(context, [lock]() -> Async<int> { co_return co_await lock.unwrappedContinuously(true); });
  lock.set(1);
  runReady(context);
  EXPECT_EQ(waitForValue(reader), 1);
  EXPECT_EQ(waitForValue(taker), 1);
  EXPECT_FALSE(late.isFinished());
  EXPECT_EQ(lock.unwrapped(), std::nullopt);
  lock.set(2);
  runReady(context);
  EXPECT_EQ(waitForValue(late), 2);
}

struct Target {
  int number = 5;
};

TEST(UnsafeSendableNSWeakTest, RefersWeaklyToItsObject) {
  auto target = std::make_shared<Target>();
  UnsafeSendableNSWeak<Target> weak(target);
  EXPECT_EQ(weak.unwrapped(), target);
  EXPECT_EQ(weak.get(&Target::number), 5);
  EXPECT_EQ(weak.className(), "TolvaneFoundation.NSWeak");
  auto other = std::make_shared<Target>(Target{8});
  weak.unsafelySet(other);
  EXPECT_EQ(weak.unsafelyUnwrapped(), other);
  other.reset();
  EXPECT_EQ(weak.unwrapped(), nullptr);
  EXPECT_EQ(weak.get(&Target::number), std::nullopt);
}

}  // namespace
