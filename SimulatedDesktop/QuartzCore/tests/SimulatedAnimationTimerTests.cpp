/*
 * Exercises the timer through layers and animation groups instead of calling `start` directly.
 * `runFor` moves the fixture's virtual time, after which the tests compare the delegate's count,
 * the completion counter and the timer's log. One test pins the exact moment of completion, the
 * other the removal of an animation halfway through.
 */
#include "SimulatedDesktop/SimulatedAnimationTimer.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "AppKit/NSAnimationContext.hpp"
#include "QuartzCore/CALayer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using namespace std::chrono_literals;
using SimulatedDesktop::SimulatedAnimationTimer;

class SimulatedAnimationTimerTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The fixture's timer, the one the layers and groups use.
  SimulatedAnimationTimer* timer_ = &animations();
};

// Counts only stops reported as finished; a stop reported with `false` leaves the count unchanged.
class StopRecorder : public QuartzCore::CAAnimationDelegate {
 public:
  int finished = 0;
  void animationDidStop(QuartzCore::CAAnimation& /*animation*/, bool done) override { finished += done ? 1 : 0; }
};

TEST_F(SimulatedAnimationTimerTest, AnAnimationGroupOfAQuarterSecondCompletesAt250MillisecondsOfVirtualTime) {
  // Read before anything starts. Virtual time stands still until `runFor`, so both animations
  // share this starting instant and the exact comparison with 250 ms below holds.
  auto start = time().suspending()->now();
  auto layer = QuartzCore::CALayer::layer();
  layer->setName("guide");
  auto recorder = std::make_shared<StopRecorder>();
  auto group = std::make_shared<QuartzCore::CAAnimationGroup>();
  group->setAnimations({std::make_shared<QuartzCore::CABasicAnimation>("opacity")});
  group->setDuration(0.25);
  group->setDelegate(recorder);
  layer->addAnimation(group, "fade");
  int contextCompletions = 0;
  AppKit::NSAnimationContext::runAnimationGroup([](AppKit::NSAnimationContext& c) { c.setDuration(0.25); },
                                                [&contextCompletions] { ++contextCompletions; });

  // 249 ms and then 1 ms bracket the deadline: one step before it both animations must still be
  // running, and at exactly 250 ms both must be done.
  runFor(249ms);
  EXPECT_EQ(recorder->finished, 0);
  EXPECT_EQ(contextCompletions, 0);
  EXPECT_EQ(timer_->running(), 2U);
  runFor(1ms);
  EXPECT_EQ(recorder->finished, 1);
  EXPECT_EQ(contextCompletions, 1);

  auto log = timer_->animations();
  // Two entries, not three: the group and the context are logged, but the opacity animation inside
  // the group has no entry of its own.
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0].record, (QuartzCore::AnimationRecord{"CAAnimationGroup", "", "guide", 0.25}));
  EXPECT_EQ(log[1].record.kind, "NSAnimationContext");
  for (const auto& entry : log) {
    // An assertion rather than an expectation, because the next check dereferences the optional.
    ASSERT_TRUE(entry.completedAt);
    EXPECT_EQ(*entry.completedAt - start, 250ms);
    EXPECT_FALSE(entry.cancelled);
  }
}

// The animation lasts 1 s and is removed at 500 ms. Running on to 1500 ms passes its deadline, so
// a task that had survived the removal would show up as a finished stop.
TEST_F(SimulatedAnimationTimerTest, ARemovedAnimationIsCancelledAndNeverCompletes) {
  auto layer = QuartzCore::CALayer::layer();
  auto recorder = std::make_shared<StopRecorder>();
  auto fade = std::make_shared<QuartzCore::CABasicAnimation>("opacity");
  fade->setDuration(1);
  fade->setDelegate(recorder);
  layer->addAnimation(fade, "fade");
  runFor(500ms);
  layer->removeAnimationForKey("fade");
  runFor(1s);
  EXPECT_EQ(recorder->finished, 0);
  auto log = timer_->animations();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_TRUE(log[0].cancelled);
  EXPECT_EQ(timer_->running(), 0U);
  // Exact equality of doubles is sound here: both sides convert the same virtual instant in the
  // same way, and no time passes between the readings.
  EXPECT_EQ(timer_->currentTime(), std::chrono::duration<double>(time().suspending()->now().sinceOrigin).count());
}

}  // namespace
