/*
 * Tests the type-erased task handle and the helper that turns an operation's outcome into a
 * result. The cancellation tests use tasks asleep on a manual clock that nobody advances, so such
 * a task can end only by being cancelled. The others run short operations and read the outcome
 * back through value, result or resultCatching.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Values/ResultCatching.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using tolvane::testing::ManualClock;
using tolvane::testing::runBlocking;
using tolvane::testing::waitForValue;

namespace {

// Each call starts a new task that ends only when cancelled, unless the test advances the clock by
// an hour.
Task<void> sleeper(std::shared_ptr<ManualClock> clock) {
  return startTask([clock]() -> Async<void> { co_await clock->sleep(1h); });
}

TEST(AnyTaskTest, DroppingTheLastCopyCancelsTheTaskButNotAnEarlierCopy) {
  auto clock = std::make_shared<ManualClock>();
  auto task = sleeper(clock);
  std::optional<AnyTask> handle(AnyTask{task});
  auto copy = *handle;
  // The copy shares the handle's wrapper, so this drop is not the last one and must leave the task
  // running.
  handle.reset();
  EXPECT_FALSE(task.isCancelled());
  // Assigning over the copy drops the last reference to the first wrapper, and that is what
  // cancels the first task.
  copy = AnyTask(sleeper(clock));
  EXPECT_TRUE(task.isCancelled());
  EXPECT_THROW(waitForValue(task), Foundation::CancellationError);
  // Ends the second sleeper, which the assignment above started.
  copy.cancel();
}

TEST(AnyTaskTest, TwoWrappersOfOneTaskAreEqualAndEitherCancelsIt) {
  auto clock = std::make_shared<ManualClock>();
  auto task = sleeper(clock);
  AnyTask first(task);
  std::optional<AnyTask> second(AnyTask{task});
  EXPECT_EQ(first, *second);
  EXPECT_EQ(std::hash<AnyTask>{}(first), std::hash<AnyTask>{}(*second));
  // Equality and hash follow the task, while each AnyTask made from it has a wrapper of its own.
  EXPECT_NE(first.wrapper(), second->wrapper());
  // This was the only handle on the second wrapper, so the task is cancelled although the first
  // handle is still held.
  second.reset();
  EXPECT_TRUE(first.isCancelled());
}

TEST(AnyTaskTest, HandlesOfDifferentTasksOrTypesDiffer) {
  AnyTask a = AnyTask::start([]() -> Async<int> { co_return 1; });
  AnyTask b = AnyTask::start([]() -> Async<int> { co_return 1; });
  AnyTask c = AnyTask::detached([]() -> Async<std::string> { co_return "x"; });
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == c);
  // The repeated handle is equal to the one already there, so three entries give two members.
  std::unordered_set<AnyTask> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
}

TEST(AnyTaskTest, ValueAndResultOfAFailingTask) {
  AnyTask task = AnyTask::start(
      []() -> Async<int> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine, so
        // the error arises inside the task and not at the call.
        throw Foundation::NSError("Failing", 4);
        co_return 0;
      },
      TaskOptions{"failing", std::nullopt, {}});
  EXPECT_THROW(runBlocking([task]() { return task.value(); }), Foundation::NSError);
  // The same failed task is read a second time: value threw the error, while result hands it over
  // as a value.
  auto result = runBlocking([task]() { return task.result(); });
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error()->nsError().code(), 4);
  AnyTask good = AnyTask::immediate([]() -> Async<int> { co_return 3; });
  // The value comes back as a std::any, and the cast must name the exact type the task returned or
  // it throws.
  EXPECT_EQ(std::any_cast<int>(runBlocking([good]() { return good.value(); })), 3);
  auto goodResult = runBlocking([good]() { return good.result(); });
  ASSERT_TRUE(goodResult.isSuccess());
  EXPECT_EQ(std::any_cast<int>(goodResult.get()), 3);
}

TEST(AnyTaskTest, GroupWaitsForItsChildrenAndCancelsThemOnError) {
  AnyTask sum = AnyTask::group<int>([](ThrowingTaskGroup<int>& group) -> Async<int> {
    // The children may finish in any order, so the test checks their sum, 1 + 2 + 3 + 4 = 10, and
    // not a sequence.
    for (int i = 1; i <= 4; ++i) group.addTask([i]() -> Async<int> { co_return i; });
    int total = 0;
    while (auto value = co_await group.next()) total += *value;
    co_return total;
  });
  EXPECT_EQ(std::any_cast<int>(runBlocking([sum]() { return sum.value(); })), 10);

  auto clock = std::make_shared<ManualClock>();
  AnyTask failing = AnyTask::detachedGroup<void>([clock](ThrowingTaskGroup<void>& group) -> Async<void> {
    group.addTask([clock]() -> Async<void> { co_await clock->sleep(1h); });
    group.addTask([]() -> Async<void> {
      throw Foundation::NSError("Child", 1);
      co_return;
    });
    co_await group.next();  // the failing child ends first: the other sleeps
    co_await group.next();
  });
  auto result = runBlocking([failing]() { return failing.result(); });
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error()->nsError().domain(), "Child");
  // The clock never moved, so the sleeping child can have left it only by being cancelled.
  EXPECT_EQ(clock->sleeperCount(), 0u);
}

// A stand-in result type: anything with these two constructions works.
struct TestResult {
  std::optional<int> value;
  Foundation::AnyError error;
  static TestResult success(int value) { return {value, nullptr}; }
  static TestResult failure(Foundation::AnyError error) { return {std::nullopt, std::move(error)}; }
};

TEST(ResultCatchingTest, MakesASuccessOrAFailureOnTheCallersExecutor) {
  auto success = runBlocking([]() -> Async<TestResult> {
    co_return co_await resultCatching<TestResult>([]() -> Async<int> { co_return 5; });
  });
  EXPECT_EQ(success.value, 5);
  auto failure = runBlocking([]() -> Async<TestResult> {
    co_return co_await resultCatching<TestResult>([]() -> Async<int> {
      // Even a cancellation error is caught and becomes a failure value, so the surrounding
      // coroutine still returns normally.
      throw Foundation::CancellationError();
      co_return 0;
    });
  });
  ASSERT_TRUE(failure.error);
  EXPECT_EQ(failure.error->typeName(), "Swift.CancellationError");
}

TEST(ResultCatchingTest, MakesTheKitsResultByDefault) {
  // No result type is named here, so it follows from the operation: an int gives a Result<int>.
  auto value = runBlocking(
      []() -> Async<Result<int>> { co_return co_await resultCatching([]() -> Async<int> { co_return 5; }); });
  EXPECT_EQ(value, Result<int>::success(5));
  auto failure = runBlocking([]() -> Async<Result<std::string>> {
    co_return co_await resultCatching<Result<std::string>>([]() -> Async<std::string> {
      throw Foundation::NSError("Operation", 7);
      co_return "";
    });
  });
  ASSERT_TRUE(failure.isFailure());
  EXPECT_EQ(failure.error()->nsError().code(), 7);
  // An operation without a value still gives a result, which then tells only that it succeeded.
  auto done = runBlocking(
      []() -> Async<Result<void>> { co_return co_await resultCatching([]() -> Async<void> { co_return; }); });
  EXPECT_TRUE(done.isSuccess());
}

}  // namespace
