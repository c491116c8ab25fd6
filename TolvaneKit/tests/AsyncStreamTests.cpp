/*
 * Checks the buffered stream that links a producer's continuation to one consumer. A test makes
 * the pair, yields and finishes through the continuation, reads with next(), and compares what
 * came through, what the yields reported or which reason the termination handler got. Termination
 * happens once, whether by finishing, by dropping the stream or by cancelling the consuming task,
 * and a yield after it reports `terminated`.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

using namespace tolvane;
using tolvane::testing::Event;
using tolvane::testing::runBlocking;
using tolvane::testing::waitForValue;

namespace {

// Reads until the stream ends. The stream is taken by value because the coroutine needs a handle
// of its own while it is suspended.
template <class T>
Async<std::vector<T>> collect(AsyncStream<T> stream) {
  std::vector<T> elements;
  while (auto element = co_await stream.next()) elements.push_back(*element);
  co_return elements;
}

// `kept` is what a consumer reads after 1 to 4 were yielded with nobody waiting, and `results` is
// what each of the four yields reported.
struct PolicyCase {
  AsyncStreamBufferingPolicy policy;
  std::vector<int> kept;
  std::vector<AsyncStream<int>::YieldResult::Kind> results;
};

class BufferingPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(BufferingPolicyTest, KeepsWhatThePolicySays) {
  using Kind = AsyncStream<int>::YieldResult::Kind;
  auto [stream, continuation] = AsyncStream<int>::makeStream(GetParam().policy);
  std::vector<Kind> results;
  for (int i = 1; i <= 4; ++i) results.push_back(continuation.yield(i).kind);
  continuation.finish();
  EXPECT_EQ(results, GetParam().results);
  // A yield after finish() is refused, so 5 must not show up among the elements read below, while
  // those already buffered still come out.
  EXPECT_EQ(continuation.yield(5).kind, Kind::terminated);
  EXPECT_EQ(runBlocking([stream = stream]() { return collect(stream); }), GetParam().kept);
}

using K = AsyncStream<int>::YieldResult::Kind;
// The two policies of size 2 report the same kinds but keep different elements. The oldest policy
// turns 3 and 4 away; the newest one takes them in, and `dropped` then refers to 1 and 2, pushed
// out to make room. With size 0 nothing is kept.
INSTANTIATE_TEST_SUITE_P(Table, BufferingPolicyTest,
                         ::testing::Values(PolicyCase{AsyncStreamBufferingPolicy::unbounded(),
                                                      {1, 2, 3, 4},
                                                      {K::enqueued, K::enqueued, K::enqueued, K::enqueued}},
                                           PolicyCase{AsyncStreamBufferingPolicy::bufferingOldest(2),
                                                      {1, 2},
                                                      {K::enqueued, K::enqueued, K::dropped, K::dropped}},
                                           PolicyCase{AsyncStreamBufferingPolicy::bufferingNewest(2),
                                                      {3, 4},
                                                      {K::enqueued, K::enqueued, K::dropped, K::dropped}},
                                           PolicyCase{AsyncStreamBufferingPolicy::bufferingNewest(0),
                                                      {},
                                                      {K::dropped, K::dropped, K::dropped, K::dropped}}));

TEST(AsyncStreamTest, NewestPolicyReportsTheDroppedElement) {
  auto [stream, continuation] = AsyncStream<int>::makeStream(AsyncStreamBufferingPolicy::bufferingNewest(1));
  continuation.yield(1);
  auto result = continuation.yield(2);
  // The yield of 2 reports the evicted 1, not the element just given.
  EXPECT_EQ(result.droppedElement, 1);
}

TEST(AsyncStreamTest, DeliversElementsFromAnotherThreadInOrderThenTheFailureOnceThenTheEnd) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  auto consumer = startTask([stream = stream]() -> Async<std::pair<std::vector<int>, std::string>> {
    std::vector<int> elements;
    std::string outcome;
    try {
      while (auto element = co_await stream.next()) elements.push_back(*element);
      outcome = "end";
    } catch (const Foundation::NSError& error) {
      outcome = error.domain();
    }
    // Asks once more after the failure, and must get nullopt. An element would change the outcome
    // text, and a second throw would fail the task.
    auto after = co_await stream.next();
    if (after) outcome += " then element";
    co_return std::pair{elements, outcome};
  });
  std::thread producer([continuation = continuation] {
    for (int i = 0; i < 100; ++i) continuation.yield(i);
    continuation.finish(Foundation::makeAnyError(Foundation::NSError("Broken", 1)));
  });
  producer.join();
  auto [elements, outcome] = waitForValue(consumer);
  EXPECT_EQ(elements.size(), 100u);
  EXPECT_TRUE(std::is_sorted(elements.begin(), elements.end()));
  EXPECT_EQ(outcome, "Broken");
}

TEST(AsyncStreamTest, TerminationHandlerRunsOnceWithFinished) {
  std::atomic<int> finished{0}, cancelled{0};
  {
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    continuation.setOnTermination(
        [&](AsyncStreamTermination reason) { ++(reason == AsyncStreamTermination::finished ? finished : cancelled); });
    continuation.finish();
    // Neither this second finish() nor the drop of the stream at the end of the block may run the
    // handler again.
    continuation.finish();
  }
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(cancelled.load(), 0);
}

TEST(AsyncStreamTest, DroppingTheStreamEndsItAsCancelled) {
  std::atomic<int> cancelled{0};
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  continuation.setOnTermination([&](AsyncStreamTermination reason) {
    if (reason == AsyncStreamTermination::cancelled) ++cancelled;
  });
  // Overwrites the only consumer handle. The handler has to run within this assignment, as the
  // next line reads the count without waiting.
  stream = AsyncStream<int>::makeStream().first;
  EXPECT_EQ(cancelled.load(), 1);
  EXPECT_EQ(continuation.yield(1).kind, AsyncStream<int>::YieldResult::Kind::terminated);
  continuation.finish();
  EXPECT_EQ(cancelled.load(), 1);
}

TEST(AsyncStreamTest, HandlerSetAfterTheEndRunsAtOnceWithItsReason) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  continuation.finish();
  std::optional<AsyncStreamTermination> reason;
  continuation.setOnTermination([&](AsyncStreamTermination r) { reason = r; });
  EXPECT_EQ(reason, AsyncStreamTermination::finished);
}

TEST(AsyncStreamTest, CancellingTheConsumingTaskEndsAWaitingIteration) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  Event terminated;
  continuation.setOnTermination([&](AsyncStreamTermination reason) {
    if (reason == AsyncStreamTermination::cancelled) terminated.notify();
  });
  Event waiting;
  auto consumer = startTask([stream = stream, &waiting]() -> Async<std::optional<int>> {
    waiting.notify();
    co_return co_await stream.next();
  });
  ASSERT_TRUE(waiting.wait());
  // The test still holds a stream handle, so the termination comes from the cancelled task and not
  // from a drop.
  consumer.cancel();
  EXPECT_EQ(waitForValue(consumer), std::nullopt);
  EXPECT_TRUE(terminated.wait());
}

TEST(AsyncStreamTest, AlreadyCancelledConsumerStillGetsBufferedElementsThenTheEnd) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  continuation.yield(1);
  auto consumer = startTask([stream = stream]() -> Async<std::vector<int>> {
    // Cancels the task from within, so that the flag is set before the first next() and not at a
    // moment that depends on scheduling.
    CurrentTask::core()->cancel();
    co_return co_await collect(stream);
  });
  EXPECT_EQ(waitForValue(consumer), std::vector<int>{1});
  EXPECT_EQ(continuation.yield(2).kind, AsyncStream<int>::YieldResult::Kind::terminated);
}

TEST(AsyncStreamDeathTest, TwoConcurrentRequestsStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto twoRequests = [] {
    auto made = AsyncStream<int>::makeStream();
    auto stream = made.first;
    startTask([stream]() -> Async<void> { co_await stream.next(); });
    runBlocking([stream]() -> Async<void> { co_await stream.next(); });
  };
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(twoRequests(), "attempt to await next\\(\\) on more than one task");
}

}  // namespace
