/*
 * Drives Foundation timers from a manual clock and a main loop that runs only when polled.
 * Advancing the clock wakes a timer's sleep, but its callback needs a later poll, so tests can act
 * between the two steps. runFor joins both for a span of time, and direct advances imitate sudden
 * jumps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Foundation/Timer.hpp"
#include "TolvaneKit/Concurrency/Clock+Timer.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class MainLoopTimerClockTest : public ::testing::Test {
 protected:
  // Steps the clock deadline by deadline up to `target`, running the loop
  // in between, as the desktop fixture does.
  void runFor(tolvane::Duration duration) {
    auto target = clock_->now() + duration;
    // Runs queued work first, so that a timer just scheduled can put its deadline on the clock
    // before the loop asks for it.
    loop_.poll();
    // For 3.5 s and a one-second timer this stops at 1, 2 and 3 s, leaves at the 4 s deadline, and
    // the final advance covers the last half second.
    while (auto next = clock_->nextDeadline()) {
      if (*next > target) break;
      clock_->advance(*next);
      loop_.poll();
    }
    clock_->advance(target);
    loop_.poll();
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  // Built from clock_, so it must be declared after it.
  std::shared_ptr<Foundation::TimerClock> timerClock_ = tolvane::mainLoopTimerClock(clock_);
};

TEST_F(MainLoopTimerClockTest, ATimerFiresOnTheMainActorOnTheOwnersVirtualClock) {
  std::vector<tolvane::Duration> firedAt;
  bool onMainActor = true;
  auto timer = Foundation::Timer::scheduledTimer(timerClock_, seconds(1), true, [&](Foundation::Timer&) {
    firedAt.push_back(clock_->now().sinceOrigin);
    onMainActor = onMainActor && tolvane::MainActor::isCurrent();
  });
  runFor(milliseconds(3500));
  std::vector<tolvane::Duration> expected{seconds(1), seconds(2), seconds(3)};
  EXPECT_EQ(firedAt, expected);
  EXPECT_TRUE(onMainActor);
  timer->invalidate();
  loop_.poll();
  // The cancelled wake-up no longer sleeps on the clock.
  EXPECT_EQ(clock_->sleeperCount(), 0u);
  runFor(seconds(5));
  EXPECT_EQ(firedAt.size(), 3u);
}

TEST_F(MainLoopTimerClockTest, ATimerInvalidatedAfterTheClockWokeItDoesNotFire) {
  int fired = 0;
  auto timer = Foundation::Timer::scheduledTimer(timerClock_, seconds(1), false, [&](Foundation::Timer&) { ++fired; });
  loop_.poll();
  clock_->advance(seconds(1));
  // Woken, but not yet run on the loop.
  timer->invalidate();
  loop_.poll();
  EXPECT_EQ(fired, 0);
}

TEST_F(MainLoopTimerClockTest, ASleepOfTheComputerGivesOneFiringNotACatchUp) {
  int fired = 0;
  auto timer = Foundation::Timer::scheduledTimer(timerClock_, seconds(1), true, [&](Foundation::Timer&) { ++fired; });
  loop_.poll();
  // The continuous clock jumps 10 s at once.
  clock_->advance(seconds(10));
  // Ten one-second periods have passed, but they merge into one firing; the next follows one
  // second after the jump.
  loop_.poll();
  EXPECT_EQ(fired, 1);
  runFor(seconds(1));
  EXPECT_EQ(fired, 2);
  timer->invalidate();
  loop_.poll();
}

}  // namespace
