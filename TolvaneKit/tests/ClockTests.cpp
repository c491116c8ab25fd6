/*
 * Runs cancellable waits and checks that each ends once, as elapsed or as cancelled. A Sleeper is
 * given to detail::startSleep together with a clock and a deadline; an advance, a passed deadline
 * or a cancel then ends it, and its completion receives the outcome. The first group repeats the
 * same tests on a manual, a continuous and a suspending clock. Later tests use ManualClock to
 * count registered sleepers, and the last one wraps it in a clock that offers just sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using tolvane::testing::kWaitBound;
using tolvane::testing::ManualClock;

namespace {

// The outcome of one cancellable wait, as its completion reports it, and
// how often the completion ran.
struct Recorder {
  std::promise<SleepOutcome> outcome;
  std::atomic<int> calls{0};

  UniqueFunction<void(SleepOutcome)> completion() {
    // The lambda keeps a pointer to this Recorder, so the Recorder must stay alive until the
    // completion can no longer run.
    return [this](SleepOutcome ended) {
      // Setting a promise twice throws, so the first call alone sets it; a second call would still
      // be counted and show up in calls.
      if (calls.fetch_add(1) == 0) outcome.set_value(ended);
    };
  }
  SleepOutcome wait() {
    // A promise hands out its future once, so wait() can be called once per Recorder.
    auto future = outcome.get_future();
    // The bounded wait turns a completion that does not come into a test failure instead of a
    // hang.
    if (future.wait_for(kWaitBound) != std::future_status::ready) throw std::runtime_error("the wait did not end");
    return future.get();
  }
};

// make is a plain function pointer, so the lambdas that fill it must not capture anything; each
// test calls it for its own clock.
struct ClockCase {
  const char* name;
  std::shared_ptr<const Clock> (*make)();
};

class CancellableWaitTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(CancellableWaitTest, PassedDeadlineEndsAsElapsedAndALaterCancelChangesNothing) {
  auto clock = GetParam().make();
  auto sleeper = std::make_shared<detail::Sleeper>();
  Recorder recorder;
  sleeper->setCompletion(recorder.completion());
  // The deadline is already 1 ms in the past, so the wait ends without any advance, on the manual
  // clock too.
  detail::startSleep(clock, clock->now() - 1ms, std::nullopt, sleeper, globalExecutor());
  EXPECT_EQ(recorder.wait(), SleepOutcome::elapsed);
  // cancel() reports whether it was the call that ended the wait; here the deadline came first, so
  // it returns false.
  EXPECT_FALSE(sleeper->cancel());
  EXPECT_EQ(recorder.calls.load(), 1);
}

TEST_P(CancellableWaitTest, CancelBeforeTheDeadlineEndsAsCancelledWithoutThrowing) {
  auto clock = GetParam().make();
  auto sleeper = std::make_shared<detail::Sleeper>();
  Recorder recorder;
  sleeper->setCompletion(recorder.completion());
  // An hour is far beyond the length of the test, so the system clocks cannot reach the deadline
  // before the cancel.
  detail::startSleep(clock, clock->now() + 1h, std::nullopt, sleeper, globalExecutor());
  EXPECT_FALSE(sleeper->isDone());
  EXPECT_TRUE(sleeper->cancel());
  EXPECT_EQ(recorder.wait(), SleepOutcome::cancelled);
  // The reverse race: once cancelled, a late wake is refused and does not run the completion
  // again.
  EXPECT_FALSE(sleeper->wake());
  EXPECT_EQ(recorder.calls.load(), 1);
}

// A completion set after the end learns the outcome at once.
TEST_P(CancellableWaitTest, CompletionSetAfterTheEndRunsAtOnce) {
  auto clock = GetParam().make();
  auto sleeper = std::make_shared<detail::Sleeper>();
  detail::startSleep(clock, clock->now() + 1h, std::nullopt, sleeper, globalExecutor());
  sleeper->cancel();
  // Starts as the opposite outcome, so the check below fails if the completion does not run.
  SleepOutcome seen = SleepOutcome::elapsed;
  sleeper->setCompletion([&seen](SleepOutcome ended) { seen = ended; });
  EXPECT_EQ(seen, SleepOutcome::cancelled);
}

INSTANTIATE_TEST_SUITE_P(Clocks, CancellableWaitTest,
                         ::testing::Values(ClockCase{"manual",
                                                     [] {
                                                       // Starting at one hour keeps the now() - 1ms
                                                       // deadline after the clock's origin.
                                                       return std::shared_ptr<const Clock>(
                                                           std::make_shared<ManualClock>(ClockInstant{1h}));
                                                     }},
                                           ClockCase{"continuous", [] { return continuousClock(); }},
                                           ClockCase{"suspending", [] { return suspendingClock(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManualClockWaitTest, EndsWhenTheTestAdvancesToItsDeadline) {
  auto clock = std::make_shared<ManualClock>();
  auto sleeper = std::make_shared<detail::Sleeper>();
  Recorder recorder;
  sleeper->setCompletion(recorder.completion());
  detail::startSleep(clock, ClockInstant{2s}, 5ms, sleeper, globalExecutor());
  // The clock counts the sleeper as soon as startSleep returns, so the test can advance without
  // first waiting for it to register.
  EXPECT_EQ(clock->sleeperCount(), 1u);
  EXPECT_EQ(clock->lastTolerance(), 5ms);
  // The deadline is the absolute instant 2 s: the first advance stops at 1 s and wakes nothing,
  // the second reaches it exactly, which is enough.
  clock->advance(1s);
  EXPECT_FALSE(sleeper->isDone());
  clock->advance(1s);
  EXPECT_EQ(recorder.wait(), SleepOutcome::elapsed);
  EXPECT_EQ(clock->sleeperCount(), 0u);
}

// The next deadline is the earliest sleeper's, whatever order the waits
// began in, and moves on as advances wake them.
TEST(ManualClockWaitTest, NextDeadlineIsTheEarliestSleepersDeadline) {
  auto clock = std::make_shared<ManualClock>();
  EXPECT_EQ(clock->nextDeadline(), std::nullopt);
  auto late = std::make_shared<detail::Sleeper>();
  auto early = std::make_shared<detail::Sleeper>();
  // The later deadline is registered first, so a clock that merely reported its oldest sleeper
  // would fail here.
  detail::startSleep(clock, ClockInstant{30ms}, std::nullopt, late, globalExecutor());
  detail::startSleep(clock, ClockInstant{10ms}, std::nullopt, early, globalExecutor());
  EXPECT_EQ(clock->nextDeadline(), ClockInstant{10ms});
  clock->advance(10ms);
  EXPECT_TRUE(early->isDone());
  EXPECT_EQ(clock->nextDeadline(), ClockInstant{30ms});
  late->cancel();
  EXPECT_EQ(clock->nextDeadline(), std::nullopt);
}

// The clock has forgotten a cancelled wait by the time anyone learns that
// it ended, so a race that a time-out's operation wins leaves no sleeper.
TEST(ManualClockWaitTest, CancelledWaitIsForgottenBeforeItsCompletionRuns) {
  auto clock = std::make_shared<ManualClock>();
  auto sleeper = std::make_shared<detail::Sleeper>();
  // A count this test cannot produce, so a completion that did not run is told apart from one that
  // saw 0.
  std::size_t sleepersSeen = 99;
  // The completion calls back into the clock, so it must not run while the clock holds a lock that
  // sleeperCount() needs.
  sleeper->setCompletion([&](SleepOutcome) { sleepersSeen = clock->sleeperCount(); });
  detail::startSleep(clock, ClockInstant{1s}, std::nullopt, sleeper, globalExecutor());
  ASSERT_EQ(clock->sleeperCount(), 1u);
  sleeper->cancel();
  EXPECT_EQ(sleepersSeen, 0u);
}

TEST(ManualClockWaitTest, WaitCancelledBeforeItBeginsIsNeverRegistered) {
  auto clock = std::make_shared<ManualClock>();
  auto sleeper = std::make_shared<detail::Sleeper>();
  sleeper->cancel();
  detail::startSleep(clock, ClockInstant{1s}, std::nullopt, sleeper, globalExecutor());
  EXPECT_EQ(clock->sleeperCount(), 0u);
  // Passing the deadline must not turn the earlier cancel into an elapsed wait.
  clock->advance(2s);
  SleepOutcome seen = SleepOutcome::elapsed;
  sleeper->setCompletion([&seen](SleepOutcome ended) { seen = ended; });
  EXPECT_EQ(seen, SleepOutcome::cancelled);
}

// A clock of someone else's that only knows how to sleep: its sleep runs in
// a task of its own, which the wait's cancellation cancels.
class SleepOnlyClock final : public Clock {
 public:
  ClockInstant now() const override { return manual_->now(); }
  // This override hides the base class's other sleep overloads; the using-declaration below brings
  // them back.
  Async<void> sleep(ClockInstant deadline, std::optional<Duration> tolerance = std::nullopt) const override {
    return manual_->sleep(deadline, tolerance);
  }
  using Clock::sleep;

  const std::shared_ptr<ManualClock>& manual() const { return manual_; }

 private:
  std::shared_ptr<ManualClock> manual_ = std::make_shared<ManualClock>();
};

TEST(SleepOnlyClockWaitTest, WaitRunsTheClocksSleepAndEndsWithIt) {
  for (bool cancel : {false, true}) {
    auto clock = std::make_shared<SleepOnlyClock>();
    auto sleeper = std::make_shared<detail::Sleeper>();
    Recorder recorder;
    sleeper->setCompletion(recorder.completion());
    detail::startSleep(clock, ClockInstant{1s}, std::nullopt, sleeper, globalExecutor());
    // The sleep starts in its own task, perhaps after startSleep has returned. Without this wait
    // the cancel or advance could come before the inner clock holds a sleeper, and neither path
    // would be tested.
    ASSERT_TRUE(clock->manual()->waitForSleepers(1));
    if (cancel) {
      sleeper->cancel();
    } else {
      clock->manual()->advance(1s);
    }
    EXPECT_EQ(recorder.wait(), cancel ? SleepOutcome::cancelled : SleepOutcome::elapsed);
    // In both passes the inner sleep must be gone too, so cancelling the outer wait has to reach
    // the task that runs it.
    EXPECT_EQ(clock->manual()->sleeperCount(), 0u);
  }
}

}  // namespace
