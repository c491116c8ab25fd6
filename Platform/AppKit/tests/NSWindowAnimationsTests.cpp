// A window's display link at its screen's refresh rate on the animation
// clock, its animations by key through the animator proxy, and the
// workspace's display settings by default.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "QuartzCore/CADisplayLink.hpp"
#include "QuartzCoreTesting/ManualAnimationTimer.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using AppKit::testing::RecordingWindowServerConnection;
using Foundation::CGRect;
using std::chrono::milliseconds;

// The screens stand side by side and meet at x 1440, so a window's x decides its refresh rate: one
// at x 100 is on the fast screen, one at x 1600 on the plain one.
constexpr CGRect kFastScreen{{0, 0}, {1440, 900}};
constexpr CGRect kPlainScreen{{1440, 0}, {1920, 1080}};

class NSWindowAnimationsTest : public ::testing::Test {
 protected:
  NSWindowAnimationsTest() {
    AppKit::ScreenInfo fast{1, kFastScreen, kFastScreen, {}, 2, "Fast"};
    // Only this screen is given a rate. The plain one keeps what ScreenInfo starts with, and its
    // links are expected to run at 60.
    fast.refreshRate = 120;
    connection_->setScreens({fast, AppKit::ScreenInfo{2, kPlainScreen, kPlainScreen, {}, 1, "Plain"}});
    AppKit::NSApplication::install(connection_);
    QuartzCore::installAnimationTimer(timer_);
  }
  // Queued work runs first, while the connection and timer it may use are still installed. Then
  // both globals are replaced for the next test.
  ~NSWindowAnimationsTest() override {
    loop_.poll();
    QuartzCore::installAnimationTimer(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }

  // A target counting its "frameUpdate" calls.
  static std::shared_ptr<AppKit::NSActionTarget> countingTarget(int& count) {
    auto target = std::make_shared<AppKit::NSActionTarget>();
    target->setAction("frameUpdate", [&count](const AppKit::NSActionSender& /*sender*/) { ++count; });
    return target;
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<QuartzCore::testing::ManualAnimationTimer> timer_ =
      std::make_shared<QuartzCore::testing::ManualAnimationTimer>();
};

TEST_F(NSWindowAnimationsTest, ALinkStepsOncePerRefreshOfTheWindowsScreenUntilInvalidated) {
  auto fast = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {200, 100}});
  auto plain = std::make_shared<AppKit::NSWindow>(CGRect{{1600, 100}, {200, 100}});
  int fastSteps = 0;
  int plainSteps = 0;
  auto fastTarget = countingTarget(fastSteps);
  auto plainTarget = countingTarget(plainSteps);
  auto fastLink = fast->displayLink(fastTarget, "frameUpdate");
  auto plainLink = plain->displayLink(plainTarget, "frameUpdate");
  // The duration is the time between two steps, taken from the screen the window is on, and is
  // known before the link is added.
  EXPECT_DOUBLE_EQ(fastLink->duration(), 1.0 / 120);
  EXPECT_DOUBLE_EQ(plainLink->duration(), 1.0 / 60);
  timer_->advance(milliseconds(100));
  EXPECT_EQ(fastSteps, 0) << "nothing runs before the link is added";
  fastLink->addToMainRunLoop();
  plainLink->addToMainRunLoop();
  plainLink->addToMainRunLoop();  // a second add is no second timer
  timer_->advance(milliseconds(1000));
  // One second gives 120 steps at 120 hertz and 60 at 60 hertz. A second timer from the repeated
  // add would have made the plain count 120.
  EXPECT_EQ(fastSteps, 120);
  EXPECT_EQ(plainSteps, 60);
  fastLink->invalidate();
  EXPECT_FALSE(fastLink->isValid());
  timer_->advance(milliseconds(100));
  EXPECT_EQ(fastSteps, 120);
  fastLink->addToMainRunLoop();  // an invalidated link stays stopped
  timer_->advance(milliseconds(100));
  EXPECT_EQ(fastSteps, 120);
}

TEST_F(NSWindowAnimationsTest, ALinkHoldsItsTargetWeaklyAndAGoneLinkStepsNoMore) {
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {200, 100}});
  int steps = 0;
  auto target = countingTarget(steps);
  std::weak_ptr<AppKit::NSActionTarget> watched = target;
  auto link = window->displayLink(target, "frameUpdate");
  link->addToMainRunLoop();
  timer_->advance(milliseconds(50));
  // 50 milliseconds at 120 hertz are 6 refreshes.
  EXPECT_EQ(steps, 6);
  // This was the only strong reference. The weak pointer shows that neither the link nor its timer
  // holds another.
  target.reset();
  EXPECT_TRUE(watched.expired());
  timer_->advance(milliseconds(50));  // a gone target is not called
  EXPECT_EQ(steps, 6);
  // Letting go of the link is enough to stop its timer, without a call to invalidate.
  link.reset();
  EXPECT_EQ(timer_->running(), 0U) << "a released link leaves no timer";
}

TEST_F(NSWindowAnimationsTest, AWindowOffEveryScreenAndABadRateStepAtSixtyHertz) {
  // Far outside both screens, so there is no screen to take a rate from and the link falls back to
  // 60 hertz.
  auto lost = std::make_shared<AppKit::NSWindow>(CGRect{{-5000, -5000}, {10, 10}});
  int steps = 0;
  auto target = countingTarget(steps);
  EXPECT_DOUBLE_EQ(lost->displayLink(target, "frameUpdate")->duration(), 1.0 / 60);
  // Zero, negative, far too high and not a number: each one is replaced by 60 instead of being
  // used to compute an interval. NaN is unequal even to itself, so it needs a case of its own.
  for (double rate : {0.0, -1.0, 1e9, std::nan("")}) {
    QuartzCore::CADisplayLink link([] {}, rate);
    EXPECT_DOUBLE_EQ(link.duration(), 1.0 / 60) << rate;
  }
}

TEST_F(NSWindowAnimationsTest, TheAnimatorMovesTheOriginThroughTheWindowsFrameOriginAnimation) {
  // The title is given because the animation record names the window by it.
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {200, 100}}, "Launcher");
  window->animator().setFrameOrigin({110, 120});
  EXPECT_EQ(window->frame(), (CGRect{{110, 120}, {200, 100}}));
  // The move above may have been logged too, so the next check counts from here and not from zero.
  auto before = timer_->log().size();

  auto shake = std::make_shared<QuartzCore::CAKeyframeAnimation>();
  shake->setDuration(0.3);
  // The key is the property's name, and the animator looks the animation up under it when that
  // property is set.
  window->setAnimations({{"frameOrigin", shake}});
  window->animator().setFrameOrigin({100, 100});
  // The frame has its final value at once, although the clock has not moved since the animation
  // began.
  EXPECT_EQ(window->frame(), (CGRect{{100, 100}, {200, 100}}));
  ASSERT_EQ(timer_->log().size(), before + 1);
  EXPECT_EQ(timer_->log().back().record,
            (QuartzCore::AnimationRecord{"CAKeyframeAnimation", "frameOrigin", "Launcher", 0.3}));
  EXPECT_EQ(timer_->log().back().duration, milliseconds(300));
}

}  // namespace
