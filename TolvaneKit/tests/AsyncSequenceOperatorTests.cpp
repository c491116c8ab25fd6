/*
 * Drives the sequence operators with a hand-moved clock and scripted base sequences, so that the
 * test decides the timing and not real time. The usual path is to start a task that consumes an
 * operator's output, wait until the base or the clock reports that the background work has reached
 * a known point, then advance, cancel or drop something and check the outcome. The waits matter
 * because the operators read their base in tasks of their own, which run alongside the test
 * thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "TestSequence.hpp"
#include "TolvaneKit/Concurrency/AsyncCounter.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence+CollectEvery.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence+ForEach.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence+LastAvailableLastAvailableSequence.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using tolvane::testing::Event;
using tolvane::testing::ManualClock;
using tolvane::testing::runBlocking;
using tolvane::testing::TestSequence;
using tolvane::testing::waitForValue;

namespace {

using Batches = std::vector<std::vector<int>>;

// Collects the output's batches in a task; the test drives the clock.
Task<Batches> consume(AsyncStream<std::vector<int>> output) {
  // An error thrown by next() leaves the loop and becomes the task's failure, which the
  // failing-base test sees through waitForValue.
  return startTask([output]() -> Async<Batches> {
    Batches batches;
    while (auto batch = co_await output.next()) batches.push_back(*batch);
    co_return batches;
  });
}

// A base that ends after `elements`, and the batches it must give. With nothing collected, that is
// one empty batch when skipEmpty is false and no batch when it is true.
struct CollectCase {
  std::vector<int> elements;
  bool skipEmpty;
  Batches expected;
};

class CollectEveryEndedBaseTest : public ::testing::TestWithParam<CollectCase> {};

TEST_P(CollectEveryEndedBaseTest, EmitsWhatArrivedAtTheFirstTickThenEnds) {
  auto clock = std::make_shared<ManualClock>();
  TestSequence base{GetParam().elements};
  auto output = consume(collectEvery(base, 1s, std::nullopt, clock, GetParam().skipEmpty));
  // The reading task has recorded the end, so the first tick is the last.
  ASSERT_TRUE(base.released->wait());
  // The clock may move only once the batching task sleeps; an earlier advance could pass before
  // the sleep began, and its second would then be counted from the wrong moment.
  ASSERT_TRUE(clock->waitForSleepers(1));
  // 999 ms is just short of the 1 s interval, so nothing may come out yet; the last millisecond
  // makes the tick.
  clock->advance(999ms);
  EXPECT_FALSE(output.isFinished());
  clock->advance(1ms);
  EXPECT_EQ(waitForValue(output), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CollectEveryEndedBaseTest,
                         ::testing::Values(CollectCase{{1, 2, 3}, true, {{1, 2, 3}}},
                                           CollectCase{{1, 2, 3}, false, {{1, 2, 3}}}, CollectCase{{}, true, {}},
                                           CollectCase{{}, false, {{}}}));

TEST(CollectEveryTest, SilentBaseGivesEmptyBatchesUnlessSkipped) {
  for (bool skipEmpty : {false, true}) {
    auto clock = std::make_shared<ManualClock>();
    TestSequence base{{}, TestSequence::After::waitForCancellation};
    auto stream = collectEvery(base, 1s, 5ms, clock, skipEmpty);
    auto output = startTask([stream]() -> Async<std::optional<std::vector<int>>> { co_return co_await stream.next(); });
    // Three ticks pass with nothing collected. Without skipping, the first tick already answers
    // next() with an empty batch; with skipping, next() is still pending after the third.
    for (int tick = 0; tick < 3; ++tick) {
      ASSERT_TRUE(clock->waitForSleepers(1));
      clock->advance(1s);
    }
    // A fourth sleep shows that the third tick has been handled, so the isFinished() check below
    // is not made too early.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(clock->lastTolerance(), 5ms);
    if (skipEmpty) {
      EXPECT_FALSE(output.isFinished());
      output.cancel();
      EXPECT_EQ(waitForValue(output), std::nullopt);
    } else {
      EXPECT_EQ(waitForValue(output), std::vector<int>{});
    }
  }
}

TEST(CollectEveryTest, FailingBaseDropsTheCollectedElementsAndFailsAtTheNextTick) {
  auto clock = std::make_shared<ManualClock>();
  TestSequence base{{1, 2}, TestSequence::After::fail};
  auto output = consume(collectEvery(base, 1s, std::nullopt, clock, false));
  // The reading task has recorded the failure, so the first tick fails.
  ASSERT_TRUE(base.released->wait());
  ASSERT_TRUE(clock->waitForSleepers(1));
  clock->advance(1s);
  EXPECT_THROW(waitForValue(output), Foundation::NSError);
}

TEST(CollectEveryTest, PassThroughEmitsEachElementAtOnceThenTheFailure) {
  auto clock = std::make_shared<ManualClock>();
  // An interval of zero or less turns batching off: each element becomes a batch of its own, {1}
  // and {2}, with no sleep. Nobody advances the clock here, so a sleep would hang the test.
  for (Duration interval : {Duration(0), Duration(-1)}) {
    auto stream = collectEvery(TestSequence{{1, 2}, TestSequence::After::fail}, interval, std::nullopt, clock, true);
    auto result = runBlocking([stream]() -> Async<std::pair<Batches, bool>> {
      Batches batches;
      // The failure is turned into a flag so that the batches received before it can be checked as
      // well.
      try {
        while (auto batch = co_await stream.next()) batches.push_back(*batch);
      } catch (const Foundation::NSError&) {
        co_return std::pair{batches, true};
      }
      co_return std::pair{batches, false};
    });
    EXPECT_EQ(result, (std::pair{Batches{{1}, {2}}, true}));
  }
  EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST(CollectEveryTest, DroppedOutputCancelsBothTasks) {
  auto clock = std::make_shared<ManualClock>();
  TestSequence base{{1}, TestSequence::After::waitForCancellation};
  {
    auto stream = collectEvery(base, 1s, std::nullopt, clock, false);
    // Before the drop, the reader must be past its single element and the batching task in its
    // sleep. Leaving the block then drops the output handle.
    ASSERT_TRUE(base.exhausted->wait());
    ASSERT_TRUE(clock->waitForSleepers(1));
  }
  // The batching task's sleep was cancelled: nobody sleeps any more.
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return clock->sleeperCount() == 0; }));
}

TEST(ForEachTest, EmptySequenceNeverCallsTheBody) {
  std::atomic<int> calls{0};
  auto task = forEach(TestSequence{}, [&](int) -> Async<void> {
    ++calls;
    co_return;
  });
  auto result = runBlocking([task]() { return task.result(); });
  EXPECT_TRUE(result.isSuccess());
  EXPECT_EQ(calls.load(), 0);
}

TEST(ForEachTest, BodyErrorEndsTheLoopBeforeTheNextElement) {
  std::vector<int> seen;
  auto task = forEachDetached(
      TestSequence{{1, 2, 3}},
      [&](int element) -> Async<void> {
        // Recorded before the throw, so `seen` holds 2 as well; the missing 3 shows that the loop
        // stopped.
        seen.push_back(element);
        if (element == 2) throw Foundation::NSError("Body", 2);
        co_return;
      },
      TaskPriority::low);
  auto result = runBlocking([task]() { return task.result(); });
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error()->nsError().domain(), "Body");
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(ForEachTest, DroppingTheLastHandleCancelsTheTask) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  Event ended;
  continuation.setOnTermination([&](AsyncStreamTermination reason) {
    if (reason == AsyncStreamTermination::cancelled) ended.notify();
  });
  {
    auto task = forEach(stream, [](int) -> Async<void> { co_return; });
    auto copy = task;
    stream = AsyncStream<int>::makeStream().first;  // the task holds the only consumer
    // The test's own stream handle is gone by now, so an unset event means that the task still
    // holds the stream.
    EXPECT_FALSE(ended.isSet());
  }
  EXPECT_TRUE(ended.wait());
}

TEST(AsyncCounterTest, CountsCompletedSleepsAndThrowsWhenCancelled) {
  auto clock = std::make_shared<ManualClock>();
  AsyncCounter counter(clock, 1s);
  auto results =
      std::make_shared<AsyncStream<std::uint64_t>::Continuation>(AsyncStream<std::uint64_t>::makeStream().second);
  auto task = startTask([counter, clock]() -> Async<std::vector<std::uint64_t>> {
    std::vector<std::uint64_t> ticks;
    auto iterator = counter.makeAsyncIterator();
    try {
      // The counter has no end of its own: the loop is left through the CancellationError of the
      // interrupted sleep, and the ticks gathered so far are then returned.
      for (;;) ticks.push_back(*co_await iterator.next());
    } catch (const Foundation::CancellationError&) {
    }
    co_return ticks;
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1s);
  }
  // The fourth sleep is running when the cancel comes. Three sleeps were completed, giving 0, 1
  // and 2; the interrupted one adds nothing.
  ASSERT_TRUE(clock->waitForSleepers(1));
  task.cancel();
  EXPECT_EQ(waitForValue(task), (std::vector<std::uint64_t>{0, 1, 2}));
}

// Latest-element sequence.

TEST(LastAvailableTest, RequestAfterSeveralElementsGetsTheNewest) {
  TestSequence base{{1, 2, 3}, TestSequence::After::waitForCancellation};
  auto iterator = lastAvailable(base).makeAsyncIterator();
  // All three elements have been read before the first request, so each has replaced the one
  // before it and 3 is left.
  ASSERT_TRUE(base.exhausted->wait());
  EXPECT_EQ(runBlocking([&iterator]() { return iterator.next(); }), 3);
}

TEST(LastAvailableTest, ElementBufferedWhenTheBaseEndsIsDropped) {
  TestSequence base{{1}};
  auto iterator = lastAvailable(base).makeAsyncIterator();
  ASSERT_TRUE(base.released->wait());  // the producer has recorded the end
  auto results = runBlocking([&iterator]() -> Async<std::vector<std::optional<int>>> {
    std::vector<std::optional<int>> results;
    // The end overrides the buffered 1: the first request already gets nullopt, and the second
    // gets it again.
    results.push_back(co_await iterator.next());
    results.push_back(co_await iterator.next());
    co_return results;
  });
  EXPECT_EQ(results, (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
}

TEST(LastAvailableTest, WaitingRequestGetsTheElementAndLaterTheFailureOnceThenTheEnd) {
  auto [base, continuation] = AsyncStream<int>::makeStream();
  auto iterator = lastAvailable(base).makeAsyncIterator();
  // The requesting task runs on a loop this thread drives: once the loop
  // has nothing left to run, the request has suspended and waits.
  boost::asio::io_context loop;
  auto work = boost::asio::make_work_guard(loop);  // poll() would stop a loop without work
  auto task = startTask(
      [&iterator]() -> Async<std::vector<std::string>> {
        std::vector<std::string> results;
        results.push_back(std::to_string(*co_await iterator.next()));
        try {
          co_await iterator.next();
        } catch (const Foundation::NSError& error) {
          results.push_back(error.domain());
        }
        results.push_back((co_await iterator.next()) ? "element" : "end");
        co_return results;
      },
      TaskOptions{std::nullopt, std::nullopt, loop.get_executor()});
  loop.poll();
  ASSERT_FALSE(task.isFinished());
  // The request is already waiting, so 1 goes to it and the failure that follows at once does not
  // displace it, unlike the buffered element in the test above.
  continuation.yield(1);
  continuation.finish(Foundation::makeAnyError(Foundation::NSError("Base", 1)));
  // This thread is about to block in waitForValue, so another one must run the loop for the task
  // to resume.
  std::thread runner([&loop] { loop.run(); });
  std::vector<std::string> results;
  // An exception here would skip the join below, and destroying a joinable std::thread ends the
  // process.
  EXPECT_NO_THROW(results = waitForValue(task));
  work.reset();
  loop.stop();
  runner.join();
  EXPECT_EQ(results, (std::vector<std::string>{"1", "Base", "end"}));
}

TEST(LastAvailableTest, CancelledRequestEndsWhenTheBaseEndsOnCancellation) {
  TestSequence base{{}, TestSequence::After::waitForCancellation};
  auto iterator = lastAvailable(base).makeAsyncIterator();
  ASSERT_TRUE(base.exhausted->wait());
  Event asked;
  auto task = startTask([&iterator, &asked]() -> Async<std::optional<int>> {
    // The event is set just before the request is made, so the cancel may land before or after
    // next() suspends; both must end in nullopt.
    asked.notify();
    co_return co_await iterator.next();
  });
  ASSERT_TRUE(asked.wait());
  task.cancel();
  EXPECT_EQ(waitForValue(task), std::nullopt);
}

TEST(LastAvailableTest, DroppingTheIteratorCancelsItsProducer) {
  auto [base, continuation] = AsyncStream<int>::makeStream();
  Event cancelled;
  continuation.setOnTermination([&](AsyncStreamTermination reason) {
    if (reason == AsyncStreamTermination::cancelled) cancelled.notify();
  });
  {
    auto iterator = lastAvailable(base).makeAsyncIterator();
    // Leaves the producer as the only consumer of the original stream, so that dropping the
    // iterator is what ends it.
    base = AsyncStream<int>::makeStream().first;
  }
  EXPECT_TRUE(cancelled.wait());
}

TEST(LastAvailableDeathTest, TwoConcurrentRequestsStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto twoRequests = [] {
    // Nothing is ever yielded, so one request is still waiting when the other arrives through a
    // copy of the same iterator. The element type is long, which the expected message names Int.
    auto made = AsyncStream<long>::makeStream();
    auto iterator = lastAvailable(made.first).makeAsyncIterator();
    startTask([iterator]() mutable -> Async<void> { co_await iterator.next(); });
    runBlocking([iterator]() mutable -> Async<void> { co_await iterator.next(); });
  };
  EXPECT_DEATH(twoRequests(), "The LastAvailableElement<AsyncStream<Int>> sequence is not re-entrant");
}

}  // namespace
