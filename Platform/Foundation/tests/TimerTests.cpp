#include "Foundation/Timer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// A clock moved by hand: wake-ups run when an advance reaches them, in
// deadline order.
class HandTimerClock final : public Foundation::TimerClock {
 public:
  nanoseconds now() const override { return now_; }
  Token schedule(nanoseconds deadline, std::function<void()> fire) override {
    Token token = next_++;
    pending_.emplace(token, Pending{deadline, std::move(fire)});
    return token;
  }
  void cancel(Token token) override { pending_.erase(token); }

  void advanceTo(nanoseconds target) {
    while (true) {
      auto earliest = pending_.end();
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.deadline <= target &&
            (earliest == pending_.end() || it->second.deadline < earliest->second.deadline)) {
          earliest = it;
        }
      }
      if (earliest == pending_.end()) break;
      now_ = std::max(now_, earliest->second.deadline);
      auto fire = std::move(earliest->second.fire);
      pending_.erase(earliest);
      fire();
    }
    now_ = std::max(now_, target);
  }
  // Jumps without waking anything on the way (a sleep), then wakes what is due.
  void sleepTo(nanoseconds target) {
    now_ = target;
    advanceTo(target);
  }
  std::size_t pendingCount() const { return pending_.size(); }

 private:
  struct Pending {
    nanoseconds deadline;
    std::function<void()> fire;
  };
  nanoseconds now_{0};
  Token next_ = 1;
  std::map<Token, Pending> pending_;
};

TEST(TimerTest, AOneShotTimerFiresOnceAtItsIntervalAndThenIsInvalid) {
  auto clock = std::make_shared<HandTimerClock>();
  int fired = 0;
  std::weak_ptr<Foundation::Timer> weak;
  {
    auto timer =
        Foundation::Timer::scheduledTimer(clock, milliseconds(500), false, [&](Foundation::Timer&) { ++fired; });
    weak = timer;
  }
  // The loop keeps a scheduled timer.
  ASSERT_FALSE(weak.expired());
  clock->advanceTo(milliseconds(499));
  EXPECT_EQ(fired, 0);
  clock->advanceTo(milliseconds(500));
  EXPECT_EQ(fired, 1);
  clock->advanceTo(seconds(10));
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST(TimerTest, ARepeatingTimerKeepsItsScheduleAndCatchesNothingUpAfterASleep) {
  auto clock = std::make_shared<HandTimerClock>();
  std::vector<nanoseconds> firedAt;
  auto timer = Foundation::Timer::scheduledTimer(clock, seconds(1), true,
                                                 [&](Foundation::Timer&) { firedAt.push_back(clock->now()); });
  clock->advanceTo(seconds(3));
  // Asleep from 3.5 s to 13.2 s: one firing on waking, then the schedule goes on at 14 s.
  clock->advanceTo(milliseconds(3500));
  clock->sleepTo(milliseconds(13200));
  clock->advanceTo(seconds(15));
  std::vector<nanoseconds> expected{seconds(1), seconds(2), seconds(3), milliseconds(13200), seconds(14), seconds(15)};
  EXPECT_EQ(firedAt, expected);
  EXPECT_EQ(timer->firings(), 6u);
  EXPECT_EQ(timer->fireDate(), seconds(16));
  timer->invalidate();
  EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST(TimerTest, InvalidatingFromTheBlockStopsEveryLaterFiring) {
  auto clock = std::make_shared<HandTimerClock>();
  int fired = 0;
  auto timer = Foundation::Timer::scheduledTimer(clock, seconds(1), true, [&](Foundation::Timer& self) {
    if (++fired == 2) self.invalidate();
  });
  clock->advanceTo(seconds(10));
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(timer->fireDate(), std::nullopt);
  EXPECT_EQ(clock->pendingCount(), 0u);
  timer->invalidate();
  timer->fire();
  EXPECT_EQ(fired, 2);
}

TEST(TimerTest, FiringByHandKeepsARepeatingScheduleAndEndsAOneShotTimer) {
  auto clock = std::make_shared<HandTimerClock>();
  int repeating = 0;
  int once = 0;
  auto every = Foundation::Timer::scheduledTimer(clock, seconds(2), true, [&](Foundation::Timer&) { ++repeating; });
  auto single = Foundation::Timer::scheduledTimer(clock, seconds(2), false, [&](Foundation::Timer&) { ++once; });
  every->fire();
  single->fire();
  EXPECT_EQ(repeating, 1);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(single->isValid());
  clock->advanceTo(seconds(2));
  EXPECT_EQ(repeating, 2);
  EXPECT_EQ(once, 1);
  every->invalidate();
}

TEST(TimerTest, IntervalsInSecondsAreCheckedBeforeTheyBecomeDurations) {
  struct Case {
    double seconds;
    nanoseconds expected;
  };
  const std::vector<Case> cases{
      {1.5, milliseconds(1500)},
      {0, Foundation::Timer::kMinimumInterval},
      {-3, Foundation::Timer::kMinimumInterval},
      {0.00001, Foundation::Timer::kMinimumInterval},
      {std::numeric_limits<double>::quiet_NaN(), Foundation::Timer::kMinimumInterval},
      {std::numeric_limits<double>::infinity(), Foundation::Timer::kMaximumInterval},
      {1e300, Foundation::Timer::kMaximumInterval},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Foundation::Timer::intervalOfSeconds(test.seconds), test.expected) << test.seconds;
  }
}

TEST(TimerTest, WithoutAClockATimerIsInvalidFromTheStart) {
  int fired = 0;
  auto timer = Foundation::Timer::scheduledTimer(nullptr, seconds(1), true, [&](Foundation::Timer&) { ++fired; });
  EXPECT_FALSE(timer->isValid());
  timer->fire();
  EXPECT_EQ(fired, 0);
}

}  // namespace
