/*
 * Checks how the session clock counts and calls back under virtual time, and the texts made from a
 * number of seconds. The callbacks write their name and both counts into events_, so one
 * comparison covers which ran, in what order and at what count. The timing tests start the clock
 * and move time with advance(), which runs the main loop between steps; the text tests need
 * neither loop nor clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FocusTestSupport.hpp"

namespace tolvane {
namespace {

using Granularity = Focus::SessionClock::DisplayTickGranularity;

class FocusSessionClockTest : public focus_testing::FocusFixture {
 protected:
  FocusSessionClockTest() {
    sessionClock_->onTick = [this] { events_.push_back("tick " + counts()); };
    sessionClock_->onDurationReached = [this] { events_.push_back("reached " + counts()); };
    sessionClock_->onAutoResumeRequested = [this] { events_.push_back("resume " + counts()); };
  }
  // Session seconds come first and paused seconds second, both cut to whole numbers: "tick 2/5"
  // means 2 s of session and 5 s of pause.
  std::string counts() const {
    return std::to_string(static_cast<int>(sessionClock_->elapsedTime)) + "/" +
           std::to_string(static_cast<int>(sessionClock_->pausedElapsedTime));
  }
  std::shared_ptr<Focus::SessionClock> sessionClock_ = std::make_shared<Focus::SessionClock>(clock_);
  std::vector<std::string> events_;
};

struct TickCase {
  const char* name;
  Granularity granularity;
  std::vector<std::string> expected;
};

class FocusSessionClockTickTest : public FocusSessionClockTest, public ::testing::WithParamInterface<TickCase> {};

// At five-second granularity, seconds 1 and 2 are not multiples of five, so only the end is
// reported. At one second both tick, but second 3 gives "reached 3/0" alone: the end takes the
// place of its tick.
TEST_P(FocusSessionClockTickTest, AThreeSecondSessionTicksAsItsGranularitySaysAndTheLastTickOnlyReachesTheEnd) {
  sessionClock_->sessionDuration = 3;
  sessionClock_->displayTickGranularity = GetParam().granularity;
  sessionClock_->start();
  advance(3);
  EXPECT_EQ(events_, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Granularities, FocusSessionClockTickTest,
                         ::testing::Values(TickCase{"fiveSeconds", Granularity::fiveSeconds, {"reached 3/0"}},
                                           TickCase{
                                               "second", Granularity::second, {"tick 1/0", "tick 2/0", "reached 3/0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusSessionClockTest, StartSendsNoTickAndFiveSecondTicksFallOnWholeMultiplesOfFive) {
  sessionClock_->start();
  settle();
  EXPECT_TRUE(events_.empty());
  advance(11);
  EXPECT_EQ(events_, (std::vector<std::string>{"tick 5/0", "tick 10/0"}));
}

// From 10 paused seconds on, each second brings a resume request instead of a tick, three by
// second 12, because nothing here calls resume(). The session count stays at 2 throughout.
TEST_F(FocusSessionClockTest, ATenSecondPauseTicksAtOnceAtFiveAndResumesItselfAtTen) {
  sessionClock_->start();
  advance(2);
  sessionClock_->pause(10.0);
  advance(12);
  EXPECT_EQ(events_, (std::vector<std::string>{"tick 2/0", "tick 2/5", "resume 2/10", "resume 2/11", "resume 2/12"}));
  // The clock does not stop itself: the owner resumes it.
}

TEST_F(FocusSessionClockTest, AnIndefinitePauseNeverAsksToResumeAndTicksOnMultiplesOfFive) {
  sessionClock_->start();
  sessionClock_->pause(std::nullopt);
  advance(16);
  EXPECT_EQ(events_, (std::vector<std::string>{"tick 0/0", "tick 0/5", "tick 0/10", "tick 0/15"}));
  EXPECT_FALSE(sessionClock_->hasSessionTimer());
}

TEST_F(FocusSessionClockTest, ResumingAfterSevenPausedSecondsKeepsTheSessionCountAndContinuesFromIt) {
  sessionClock_->displayTickGranularity = Granularity::second;
  sessionClock_->start();
  advance(3);
  sessionClock_->pause(std::nullopt);
  advance(7);
  // Drops the events of the first ten seconds, so the list shows that resume() itself ticks at 3/0
  // before second 4 comes.
  events_.clear();
  sessionClock_->resume();
  EXPECT_EQ(sessionClock_->pausedElapsedTime, 0);
  EXPECT_FALSE(sessionClock_->pauseDuration);
  advance(1);
  EXPECT_EQ(events_, (std::vector<std::string>{"tick 3/0", "tick 4/0"}));
}

TEST_F(FocusSessionClockTest, TimeTheLoopDidNotRunIsNotCaughtUp) {
  sessionClock_->displayTickGranularity = Granularity::second;
  sessionClock_->start();
  // The started clock must be waiting before time jumps. The jump then bypasses the fixture's
  // advance(), which would cut 60 s into 1200 steps and let every second be counted.
  settle();
  // The machine slept for a minute: one firing, not sixty.
  clock_->advance(std::chrono::seconds(60));
  settle();
  EXPECT_EQ(sessionClock_->elapsedTime, 1);
}

TEST_F(FocusSessionClockTest, StopWithResetForgetsEverything) {
  sessionClock_->sessionDuration = 100;
  sessionClock_->displayTickGranularity = Granularity::second;
  sessionClock_->start();
  advance(2);
  sessionClock_->pause(30.0);
  advance(1);
  sessionClock_->stop(true);
  EXPECT_FALSE(sessionClock_->sessionDuration);
  EXPECT_EQ(sessionClock_->elapsedTime, 0);
  EXPECT_EQ(sessionClock_->pausedElapsedTime, 0);
  EXPECT_FALSE(sessionClock_->pauseDuration);
  EXPECT_EQ(sessionClock_->displayTickGranularity, Granularity::fiveSeconds);
  // Clears the ticks sent before the stop. Five more seconds would reach a five-second tick if a
  // timer were still running.
  events_.clear();
  advance(5);
  EXPECT_TRUE(events_.empty());
}

struct TextCase {
  double seconds;
  const char* duration;
  const char* clock;
};

class FocusTextTest : public ::testing::TestWithParam<TextCase> {};

// The clock text is minutes and seconds below an hour, hours and minutes from there on, so 60 and
// 3600 both read 01:00. Negative input reads as zero.
TEST_P(FocusTextTest, DurationAndClockTextsFloorTheSeconds) {
  EXPECT_EQ(Focus::formattedDuration(GetParam().seconds), GetParam().duration) << GetParam().seconds;
  EXPECT_EQ(Focus::formattedClock(GetParam().seconds), GetParam().clock) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, FocusTextTest,
    ::testing::Values(TextCase{-5, "Less than a minute", "00:00"}, TextCase{0, "Less than a minute", "00:00"},
                      TextCase{59.9, "Less than a minute", "00:59"}, TextCase{60, "1 minute", "01:00"},
                      TextCase{61.7, "1 minute", "01:01"}, TextCase{119, "1 minute", "01:59"},
                      TextCase{120, "2 minutes", "02:00"}, TextCase{3599, "59 minutes", "59:59"},
                      TextCase{3600, "1 hour", "01:00"}, TextCase{3659, "1 hour", "01:00"},
                      TextCase{3660, "1 hour 1 minute", "01:01"}, TextCase{5400, "1 hour 30 minutes", "01:30"},
                      TextCase{7200, "2 hours", "02:00"}, TextCase{9000, "2 hours 30 minutes", "02:30"},
                      TextCase{360000, "100 hours", "100:00"}));

TEST(FocusTextLimitsTest, HugeAndNonFiniteSecondsGiveFiniteTexts) {
  // 2^53 milliseconds as seconds.
  double huge = 9007199254740992.0 / 1000.0;
  // The value is 9007199254740.992 s: 2501999792 hours with 3540.992 s left over, which is 59
  // whole minutes.
  EXPECT_EQ(Focus::formattedClock(huge), "2501999792:59");
  EXPECT_EQ(Focus::formattedDuration(huge), "2501999792 hours 59 minutes");
  EXPECT_EQ(Focus::formattedClock(1.0e300), Focus::formattedClock(9.0e18));
  EXPECT_EQ(Focus::formattedClock(std::numeric_limits<double>::quiet_NaN()), "00:00");
}

}  // namespace
}  // namespace tolvane
