// The debounce operator on a manual clock: a burst becomes its newest
// element one interval after the last arrival; the end and a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "TolvaneKit/Concurrency/AsyncSequence+Debounce.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace {

using namespace std::chrono_literals;
using tolvane::AsyncStream;
using tolvane::ClockInstant;
using tolvane::testing::ManualClock;
using tolvane::testing::waitUntil;

// The received elements, filled by a consuming task on the pool.
struct DebounceReceiver {
  // The state lives in shared pointers because the task holds its own copies of them: the
  // destructor below cancels the task without waiting, so the task may still touch this state
  // after the receiver is gone.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<int>> elements = std::make_shared<std::vector<int>>();
  std::shared_ptr<bool> ended = std::make_shared<bool>(false);
  std::shared_ptr<bool> failed = std::make_shared<bool>(false);
  std::optional<tolvane::Task<void>> task;

  explicit DebounceReceiver(AsyncStream<int> output) {
    // The captures copy the shared pointers and leave out `this`, so nothing in the task refers to
    // the receiver itself.
    task = tolvane::startTask(
        [output, mutex = mutex, elements = elements, ended = ended, failed = failed]() -> tolvane::Async<void> {
          try {
            // The lock is taken after the await has delivered, so it is not held while the task is
            // suspended and the test thread can read in the meantime.
            while (auto element = co_await output.next()) {
              std::lock_guard lock(*mutex);
              elements->push_back(*element);
            }
          } catch (...) {
            // The failure is recorded before the end is. A test that has seen hasEnded() return
            // true can therefore read `failed` without locking, as the mutex has already ordered
            // the two writes.
            std::lock_guard lock(*mutex);
            *failed = true;
          }
          // Reached after a normal end and after a failure alike, so `ended` means that no further
          // element will come, not that the stream succeeded.
          std::lock_guard lock(*mutex);
          *ended = true;
        });
  }
  ~DebounceReceiver() {
    if (task) task->cancel();
  }
  std::vector<int> received() const {
    std::lock_guard lock(*mutex);
    return *elements;
  }
  bool hasEnded() const {
    std::lock_guard lock(*mutex);
    return *ended;
  }
};

// Waits until the newest element's timer sleeps until `deadline`.
bool timerSetFor(const ManualClock& clock, tolvane::Duration deadline) {
  // Both conditions matter: the deadline shows that the newest element has set its timer, and a
  // single sleeper shows that the timer of the element before it is gone. Advancing the manual
  // clock before this holds could let the timer start from a later instant than the test expects.
  return waitUntil(
      [&clock, deadline] { return clock.nextDeadline() == ClockInstant{deadline} && clock.sleeperCount() == 1; });
}

TEST(DebounceTest, ABurstBecomesItsNewestElementOneIntervalAfterTheLastArrival) {
  auto clock = std::make_shared<ManualClock>();
  auto [base, input] = AsyncStream<int>::makeStream();
  DebounceReceiver receiver(tolvane::debounce(base, 1s, clock));
  input.yield(1);
  ASSERT_TRUE(timerSetFor(*clock, 1s));
  clock->advance(250ms);
  input.yield(2);
  // The second element arrives at 250ms, so its deadline is 250 + 1000 = 1250ms and the first
  // deadline of 1000ms no longer counts. The third arrives at 500ms and moves it to 1500ms.
  ASSERT_TRUE(timerSetFor(*clock, 1250ms));
  clock->advance(250ms);
  input.yield(3);
  ASSERT_TRUE(timerSetFor(*clock, 1500ms));
  // One nanosecond short of the interval after the last: nothing yet.
  clock->advance(ClockInstant{1500ms - 1ns});
  EXPECT_TRUE(receiver.received().empty());
  // Reaches 1500ms exactly. The step before it named an absolute instant, while a duration such as
  // this one moves the clock on from where it stands.
  clock->advance(1ns);
  ASSERT_TRUE(waitUntil([&receiver] { return receiver.received().size() == 1; }));
  EXPECT_EQ(receiver.received(), std::vector<int>{3});
  // A later element after a quiet second is delivered on its own.
  input.yield(4);
  // The clock stands at 1500ms when 4 arrives, so the new deadline is 2500ms.
  ASSERT_TRUE(timerSetFor(*clock, 2500ms));
  clock->advance(1s);
  ASSERT_TRUE(waitUntil([&receiver] { return receiver.received().size() == 2; }));
  EXPECT_EQ(receiver.received(), (std::vector<int>{3, 4}));
  EXPECT_FALSE(receiver.hasEnded());
}

// The clock is not advanced here, so the 7 can only have been released by the end of the base and
// not by its timer.
TEST(DebounceTest, TheEndOfTheBaseDeliversThePendingElementAtOnce) {
  auto clock = std::make_shared<ManualClock>();
  auto [base, input] = AsyncStream<int>::makeStream();
  DebounceReceiver receiver(tolvane::debounce(base, 1s, clock));
  input.yield(7);
  ASSERT_TRUE(timerSetFor(*clock, 1s));
  input.finish();
  ASSERT_TRUE(waitUntil([&receiver] { return receiver.hasEnded(); }));
  EXPECT_EQ(receiver.received(), std::vector<int>{7});
  EXPECT_FALSE(*receiver.failed);
  // The timer was cancelled.
  EXPECT_TRUE(waitUntil([&clock] { return clock->sleeperCount() == 0; }));
}

// Unlike a normal end, a failure discards the waiting element: nothing is received, and the
// consumer sees the error.
TEST(DebounceTest, AFailureOfTheBaseDropsThePendingElementAndFailsTheOutput) {
  auto clock = std::make_shared<ManualClock>();
  auto [base, input] = AsyncStream<int>::makeStream();
  DebounceReceiver receiver(tolvane::debounce(base, 1s, clock));
  input.yield(7);
  ASSERT_TRUE(timerSetFor(*clock, 1s));
  input.finish(std::make_exception_ptr(Foundation::NSError("DebounceTest", 1)));
  ASSERT_TRUE(waitUntil([&receiver] { return receiver.hasEnded(); }));
  EXPECT_TRUE(receiver.received().empty());
  EXPECT_TRUE(*receiver.failed);
}

TEST(DebounceTest, AConsumerThatGoesAwayCancelsTheTimerAndTheReading) {
  auto clock = std::make_shared<ManualClock>();
  auto made = AsyncStream<int>::makeStream();
  auto& base = made.first;
  auto& input = made.second;
  // Held in an optional so that reset() can destroy the receiver in the middle of the test; its
  // destructor cancels the consuming task.
  std::optional<DebounceReceiver> receiver(std::in_place, tolvane::debounce(base, 1s, clock));
  input.yield(1);
  ASSERT_TRUE(timerSetFor(*clock, 1s));
  receiver.reset();
  EXPECT_TRUE(waitUntil([&clock] { return clock->sleeperCount() == 0; }));
  // The reading task went too: the base's consumer is gone.
  EXPECT_TRUE(waitUntil([&input] { return input.yield(2).kind == AsyncStream<int>::YieldResult::Kind::terminated; }));
}

}  // namespace
