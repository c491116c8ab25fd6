/*
 * Checks how an operation and a timer, run as child tasks, race for the outcome of a time-out: the
 * first to end decides, the other is cancelled, and the caller gets its answer only after both
 * have ended. Time comes from a manual clock, so a deadline passes only when a test advances it,
 * and the count of sleepers shows which children are waiting and whether any was left behind.
 * Where the order of the two endings matters, the caller runs on a strand and the resume is posted
 * there, behind the end of the timer. A last pair of tests covers the race by itself and the
 * bridged form of the error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "Dispatch/SharedThreadPool.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using tolvane::testing::ManualClock;
using tolvane::testing::waitForValue;

namespace {

// Gives each test a fresh clock at its origin and a count of operations begun. The count is atomic
// because operations run on pool threads while the test thread reads it.
class TaskTimeoutTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::atomic<int> started_{0};
};

TEST_F(TaskTimeoutTest, ZeroOrNegativeDurationTimesOutWithoutStartingTheOperation) {
  // With no time left there is nothing to race, so the error must come at once; the clock is never
  // advanced here, and a timer that slept would hang the test.
  for (Duration duration : {Duration(0), Duration(-5)}) {
    auto task = startTask([this, duration]() -> Async<int> {
      co_return co_await withTaskTimeout(duration, std::nullopt, clock_, [this]() -> Async<int> {
        ++started_;
        co_return 1;
      });
    });
    EXPECT_THROW(waitForValue(task), TimeoutError);
  }
  EXPECT_EQ(started_.load(), 0);
}

TEST_F(TaskTimeoutTest, AlreadyCancelledCallerGetsCancellationWithoutStartingTheOperation) {
  auto task = startTask([this]() -> Async<int> {
    // The caller cancels itself first, so with a valid duration of one second it is the
    // cancellation alone that keeps the operation from starting.
    CurrentTask::core()->cancel();
    co_return co_await withTaskTimeout(1s, std::nullopt, clock_, [this]() -> Async<int> {
      ++started_;
      co_return 1;
    });
  });
  EXPECT_THROW(waitForValue(task), Foundation::CancellationError);
  EXPECT_EQ(started_.load(), 0);
}

// An operation that ends in its first stretch never needs its timer: no
// sleep begins on the clock.
TEST_F(TaskTimeoutTest, OperationThatFinishesAtOnceReturnsItsValueInItsOwnChildTaskWithoutSleeping) {
  auto task = startTask(
      [this]() -> Async<bool> {
        auto caller = CurrentTask::core();
        auto operation = [caller]() -> Async<bool> {
          auto core = CurrentTask::core();
          // The operation has a task of its own, different from the caller's, that inherits the
          // caller's high priority.
          co_return core != nullptr&& core != caller && core->priority() == TaskPriority::high;
        };
        co_return co_await withTaskTimeout(1s, 10ms, clock_, std::move(operation));
      },
      TaskOptions{std::nullopt, TaskPriority::high, {}});
  EXPECT_TRUE(waitForValue(task));
  // A tolerance of 10ms was passed, so its absence on the clock proves that sleep was never
  // called, and not merely that a sleep has ended.
  EXPECT_EQ(clock_->lastTolerance(), std::nullopt);
  EXPECT_EQ(clock_->sleeperCount(), 0u);
}

TEST_F(TaskTimeoutTest, OperationThatSuspendsAndThenFinishesFirstReturnsItsValueAndCancelsTheTimer) {
  auto task = startTask([this]() -> Async<int> {
    co_return co_await withTaskTimeout(1s, 10ms, clock_, []() -> Async<int> {
      // Suspends the operation once and queues its rest behind other work, which gives the timer
      // child the chance to begin its sleep.
      co_await boost::asio::post(boost::asio::use_awaitable);
      co_return 7;
    });
  });
  EXPECT_EQ(waitForValue(task), 7);
  // Here the tolerance did reach the clock, so a sleep began; the count of zero below shows that
  // it was cancelled and gone before the value came back.
  EXPECT_EQ(clock_->lastTolerance(), 10ms);
  EXPECT_EQ(clock_->sleeperCount(), 0u);
}

TEST_F(TaskTimeoutTest, OperationThatThrowsFirstPassesItsError) {
  auto task = startTask([this]() -> Async<void> {
    co_await withTaskTimeout(1s, std::nullopt, clock_, []() -> Async<void> {
      throw Foundation::NSError("Test", 3);
      // Never reached, but its presence makes the lambda a coroutine, so the error is thrown when
      // the operation is awaited and not when the lambda is called.
      co_return;
    });
  });
  try {
    waitForValue(task);
    FAIL() << "no error";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.code(), 3);
  }
}

TEST_F(TaskTimeoutTest, OperationThatHonoursCancellationEndsWithTimeoutAtTheDeadline) {
  auto task = startTask([this]() -> Async<int> {
    co_return co_await withTaskTimeout(1s, std::nullopt, clock_, [this]() -> Async<int> {
      co_await clock_->sleep(1h);
      co_return 1;
    });
  });
  // The two sleepers are the operation with its hour and the timer with its second. Both must be
  // registered before the clock moves, or their deadlines would be counted from a later time.
  ASSERT_TRUE(clock_->waitForSleepers(2));
  clock_->advance(999ms);
  // At 999ms neither deadline is reached; one more millisecond fires the timer, which cancels the
  // operation's sleep.
  EXPECT_FALSE(task.isFinished());
  clock_->advance(1ms);
  EXPECT_THROW(waitForValue(task), TimeoutError);
  EXPECT_EQ(clock_->sleeperCount(), 0u);
}

// The caller runs on a strand, so that a resume posted there after the timer
// has fired comes after the timer child's end.
TEST_F(TaskTimeoutTest, OperationThatIgnoresCancellationIsAwaitedThenTimesOut) {
  auto strand = boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor());
  std::promise<Continuation<int>> handedOut;
  tolvane::testing::Event cancelled;
  auto task = startTask(
      [&]() -> Async<int> {
        co_return co_await withTaskTimeout(1s, std::nullopt, clock_, [&]() -> Async<int> {
          // The handler does not end the wait. It only tells the test that the cancellation has
          // reached the operation.
          co_return co_await withTaskCancellationHandler(
              [&]() -> Async<int> {
                co_return co_await withCheckedContinuation<int>(
                    "ignore", [&](Continuation<int> continuation) { handedOut.set_value(continuation); });
              },
              [&] { cancelled.notify(); });
        });
      },
      TaskOptions{std::nullopt, std::nullopt, strand});
  auto continuation = handedOut.get_future().get();
  // Just one sleeper this time, the timer, since the operation waits on a continuation.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(1s);
  ASSERT_TRUE(cancelled.wait());
  // The deadline has passed, but the caller must go on waiting as long as the operation has not
  // ended.
  EXPECT_FALSE(task.isFinished());
  boost::asio::post(strand, [continuation] { continuation.resume(5); });  // its value is dropped
  EXPECT_THROW(waitForValue(task), TimeoutError);
}

// An operation that keeps state in what it captures has ended, its state
// intact, when the time-out returns: suspended on a stream or on a sleep
// (both end at the cancellation) or ignoring the cancellation for a while
// (resumed after the deadline). The caller runs on a strand, which the
// operation shares, so the log needs no lock.
TEST_F(TaskTimeoutTest, AnOperationKeepingStateInItsCapturesHasEndedWithItIntactWhenTheTimeOutReturns) {
  enum class Suspension { stream, sleep, ignoringCancellation };
  struct OperationState {
    std::string text = "intact";
  };
  for (auto suspension : {Suspension::stream, Suspension::sleep, Suspension::ignoringCancellation}) {
    SCOPED_TRACE(static_cast<int>(suspension));
    auto strand = boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor());
    auto log = std::make_shared<std::vector<std::string>>();
    auto made = AsyncStream<int>::makeStream();
    std::promise<Continuation<void>> handedOut;
    auto task = startTask(
        [this, suspension, log, stream = made.first, &handedOut]() -> Async<void> {
          // The caller keeps one reference and the operation's captures hold the other, so the use
          // count shows later whether those captures still exist.
          auto state = std::make_shared<OperationState>();
          auto operation = [state, stream, log, suspension, clock = clock_, &handedOut]() -> Async<void> {
            if (suspension == Suspension::stream) {
              (void)co_await stream.next();
            } else if (suspension == Suspension::sleep) {
              // Catching the cancellation lets the operation end normally after its deadline. The
              // time-out must still win, as the timer ended first.
              try {
                co_await clock->sleep(1h);
              } catch (const Foundation::CancellationError&) {
                log->push_back("sleep cancelled");
              }
            } else {
              co_await withCheckedContinuation<void>(
                  "ignore", [&handedOut](Continuation<void> continuation) { handedOut.set_value(continuation); });
            }
            // Reads the captured state after the suspension, when it would already be destroyed if
            // the time-out had returned without waiting.
            log->push_back("ended with " + state->text);
          };
          try {
            // The awaitable is named inside the try block, so it is gone, along with everything it
            // holds, when the use count is read below.
            auto waiting = withTaskTimeout(1s, std::nullopt, clock_, std::move(operation));
            co_await std::move(waiting);
          } catch (const TimeoutError&) {
            log->push_back("timed out");
          }
          // A count of one means that only the caller's own reference is left.
          log->push_back(state.use_count() == 1 ? "state released" : "state still held");
        },
        TaskOptions{std::nullopt, std::nullopt, strand});
    std::optional<Continuation<void>> ignoring;
    // Only this kind of operation fulfils the promise; waiting for the future in the other two
    // rounds would block forever.
    if (suspension == Suspension::ignoringCancellation) ignoring = handedOut.get_future().get();
    // The sleeping operation adds a second sleeper to the timer's. The other two leave the timer
    // alone on the clock.
    ASSERT_TRUE(clock_->waitForSleepers(suspension == Suspension::sleep ? 2 : 1));
    clock_->advance(1s);
    if (ignoring) {
      // Posted to the strand, so that it neither runs beside the operation nor overtakes work
      // already queued there by the timer.
      boost::asio::post(strand, [continuation = *ignoring] { continuation.resume(); });
    }
    waitForValue(task);
    // The order is the point: the operation logs its end before the caller sees the time-out, and
    // its captures are released by then.
    std::vector<std::string> expected{"ended with intact", "timed out", "state released"};
    if (suspension == Suspension::sleep) expected.insert(expected.begin(), "sleep cancelled");
    EXPECT_EQ(*log, expected);
  }
}

// A manual clock that tells when one of its sleeps has ended with an error.
class FailureReportingClock final : public Clock {
 public:
  ClockInstant now() const override { return manual_->now(); }
  Async<void> sleep(ClockInstant deadline, std::optional<Duration> tolerance = std::nullopt) const override {
    try {
      co_await manual_->sleep(deadline, tolerance);
    } catch (...) {
      // The rest of the sleeper's end (its task's outcome and end) follows
      // in this same run of its executor.
      sleepFailed_->notify();
      throw;
    }
  }
  using Clock::sleep;

  const std::shared_ptr<ManualClock>& manual() const { return manual_; }
  tolvane::testing::Event& sleepFailed() const { return *sleepFailed_; }

 private:
  // Held by pointer so that the const methods can still register sleepers and signal the event, as
  // constness does not pass through a shared pointer.
  std::shared_ptr<ManualClock> manual_ = std::make_shared<ManualClock>();
  std::shared_ptr<tolvane::testing::Event> sleepFailed_ = std::make_shared<tolvane::testing::Event>();
};

// The caller runs on a strand. The operation is resumed by a job posted
// there only once the timer's sleep has failed, that is, after the job in
// which the timer child ends: the timer child ends first.
TEST_F(TaskTimeoutTest, CallerCancelledDuringTheWaitGetsTheTimersCancellation) {
  auto strand = boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor());
  auto clock = std::make_shared<FailureReportingClock>();
  std::promise<Continuation<int>> handedOut;
  auto task = startTask(
      [&]() -> Async<int> {
        co_return co_await withTaskTimeout(1s, std::nullopt, clock, [&]() -> Async<int> {
          co_return co_await withCheckedContinuation<int>(
              "ignore", [&](Continuation<int> continuation) { handedOut.set_value(continuation); });
        });
      },
      TaskOptions{std::nullopt, std::nullopt, strand});
  auto continuation = handedOut.get_future().get();
  ASSERT_TRUE(clock->manual()->waitForSleepers(1));
  task.cancel();
  // Waiting here fixes the order. Without it the resume could be queued ahead of the timer's end,
  // and the operation's 5 might decide the outcome instead of the cancellation.
  ASSERT_TRUE(clock->sleepFailed().wait());
  boost::asio::post(strand, [continuation] { continuation.resume(5); });
  EXPECT_THROW(waitForValue(task), Foundation::CancellationError);
}

TEST(RaceTest, FirstErrorWinsOverALaterValue) {
  auto clock = std::make_shared<ManualClock>();
  auto task = startTask([clock]() -> Async<int> {
    // Named first: see withCheckedContinuation on temporaries in awaits.
    auto slow = [clock]() -> Async<int> {
      co_await clock->sleep(1s);
      co_return 1;
    };
    auto failing = []() -> Async<int> {
      throw Foundation::NSError("First", 1);
      co_return 0;
    };
    // The failing side ends at once and decides the race. The slow side is cancelled in its sleep,
    // so the race ends although nobody advances the clock, and no sleeper remains.
    co_return co_await race(std::move(slow), std::move(failing));
  });
  EXPECT_THROW(waitForValue(task), Foundation::NSError);
  EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST(TimeoutErrorTest, BridgesWithItsTypeNameAndNoTextOfItsOwn) {
  auto error = TimeoutError().nsError();
  EXPECT_EQ(error.domain(), "TolvaneKit.TimeoutError");
  EXPECT_EQ(error.code(), 1);
  EXPECT_TRUE(error.userInfo().empty());
  // Two separately made errors compare equal, as the type carries no data that could differ.
  EXPECT_EQ(TimeoutError(), TimeoutError());
}

}  // namespace
