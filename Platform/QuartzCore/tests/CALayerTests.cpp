/*
 * Drives layer animations on a hand-moved clock and checks what delegates, the timer's log and the
 * presentation layer report. Tests built on the fixture share an installed manual timer and a
 * driven main loop: advancing the timer moves animations forward and completes them, while polling
 * the loop delivers the start calls. Each such test changes a layer or adds an animation, steps
 * the clock to a chosen moment, then compares the presentation with the model value. The tests for
 * transforms, timing curves, duration conversion, paths and filters need no clock and stand
 * outside the fixture.
 */
#include "QuartzCore/CALayer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuartzCore/CAGradientLayer.hpp"
#include "QuartzCore/CAShapeLayer.hpp"
#include "QuartzCore/CATransaction.hpp"
#include "QuartzCoreTesting/ManualAnimationTimer.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace QuartzCore;
using QuartzCore::testing::ManualAnimationTimer;
using std::chrono::milliseconds;

// Writes each callback down as one string in the order received, so a single comparison checks the
// order, the animation's kind and whether it ran to its end ("finished") or was cut off
// ("stopped").
class RecordingAnimationDelegate : public CAAnimationDelegate {
 public:
  std::vector<std::string> calls;
  void animationDidStart(CAAnimation& animation) override { calls.push_back("start " + animation.kind()); }
  void animationDidStop(CAAnimation& animation, bool finished) override {
    calls.push_back(std::string(finished ? "finished " : "stopped ") + animation.kind());
  }
};

class CALayerTest : public ::testing::Test {
 protected:
  CALayerTest() { installAnimationTimer(timer_); }
  // The loop is polled while the timer is still installed, so callbacks a test left queued run
  // before its timer is taken away. Clearing the timer then keeps it from reaching the next test.
  ~CALayerTest() override {
    loop_.poll();
    installAnimationTimer(nullptr);
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<ManualAnimationTimer> timer_ = std::make_shared<ManualAnimationTimer>();
};

TEST_F(CALayerTest, AnAnimationGroupOfAQuarterSecondCompletesAt250Milliseconds) {
  auto layer = CALayer::layer();
  auto delegate = std::make_shared<RecordingAnimationDelegate>();
  auto fade = std::make_shared<CABasicAnimation>("opacity");
  fade->setFromValue(1.0);
  fade->setToValue(0.0);
  auto group = std::make_shared<CAAnimationGroup>();
  group->setAnimations({fade});
  group->setDuration(0.25);
  group->setDelegate(delegate);
  layer->addAnimation(group, "fade");
  // The start call waits for the main loop, so without this poll the list would still be empty.
  loop_.poll();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"start CAAnimationGroup"}));

  // One millisecond short of the end nothing has finished and the key still finds the group. The
  // next millisecond completes it inside `advance`, with no further poll.
  timer_->advance(milliseconds(249));
  EXPECT_EQ(delegate->calls.size(), 1U);
  EXPECT_NE(layer->animationForKey("fade"), nullptr);
  timer_->advance(milliseconds(1));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"start CAAnimationGroup", "finished CAAnimationGroup"}));
  EXPECT_EQ(layer->animationForKey("fade"), nullptr);
  // The group is logged as one animation; the fade inside it gets no entry of its own. The size is
  // asserted because the lines below index into the log.
  ASSERT_EQ(timer_->log().size(), 1U);
  EXPECT_EQ(timer_->log()[0].record, (AnimationRecord{"CAAnimationGroup", "", "", 0.25}));
  EXPECT_EQ(timer_->log()[0].completedAt, milliseconds(250));
}

TEST_F(CALayerTest, ThePresentationFollowsTheRunningAnimationsWhileTheModelHoldsItsValue) {
  auto layer = CALayer::layer();
  layer->setOpacity(0.2F);  // a layer of its own animates this change
  timer_->advance(milliseconds(125));
  EXPECT_FLOAT_EQ(layer->opacity(), 0.2F);
  // Half of the quarter second has passed, so the opacity is midway between the initial 1 and 0.2:
  // 1 - 0.8 × 0.5 = 0.6. The model already holds 0.2.
  EXPECT_NEAR(layer->presentation()->opacity(), 0.6, 1e-6);
  timer_->advance(milliseconds(125));
  EXPECT_FLOAT_EQ(layer->presentation()->opacity(), 0.2F);
  EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(CALayerTest, AKeyframeAnimationPassesThroughItsValuesAtTheKeyTimes) {
  auto layer = CALayer::layer();
  auto move = std::make_shared<CAKeyframeAnimation>("position");
  move->setValues({Foundation::CGPoint{0, 0}, Foundation::CGPoint{100, 0}, Foundation::CGPoint{100, 50}});
  // Key times are fractions of the duration. At 400 ms the first segment (0 to 0.8) is half done,
  // giving x = 50; at 900 ms the second (0.8 to 1) is half done, giving y = 25.
  move->setKeyTimes({0, 0.8, 1});
  move->setDuration(1);
  layer->addAnimation(move, "move");
  timer_->advance(milliseconds(400));
  EXPECT_EQ(layer->presentation()->position(), (Foundation::CGPoint{50, 0}));
  timer_->advance(milliseconds(500));
  EXPECT_EQ(layer->presentation()->position(), (Foundation::CGPoint{100, 25}));
}

// Each call adds a step that acts before those already in the transform, so the nested calls read
// outside in: the outermost translation reaches the point first.
TEST(CATransform3DTest, TranslateAndScaleApplyTheirStepFirstSoAScaleAboutAPointKeepsThatPoint) {
  struct Row {
    Foundation::CGPoint point;
    Foundation::CGPoint expected;
  };
  // Scaled by 0.5 about (10, 20): translate by it, scale, translate back.
  auto about = CATransform3DTranslate(
      CATransform3DScale(CATransform3DTranslate(CATransform3DIdentity, 10, 20, 0), 0.5, 0.5, 1), -10, -20, 0);
  // For (30, 20): moving by (-10, -20) gives (20, 0), halving gives (10, 0), and moving back gives
  // (20, 20). The centre (10, 20) becomes the origin, which scaling leaves alone, and so returns
  // to itself.
  const Row rows[] = {{{10, 20}, {10, 20}}, {{30, 20}, {20, 20}}, {{10, 0}, {10, 10}}, {{0, 0}, {5, 10}}};
  for (const auto& row : rows) {
    EXPECT_EQ(CATransform3DApplyToPoint(about, row.point), row.expected) << row.point.x << ", " << row.point.y;
  }
  EXPECT_TRUE(CATransform3DIsAffine(about));
  // The offset is what the origin maps to: 10 - 0.5 × 10 = 5 and 20 - 0.5 × 20 = 10.
  EXPECT_EQ(CATransform3DGetAffineTransform(about), (CGAffineTransform{0.5, 0, 0, 0.5, 5, 10}));
  EXPECT_EQ(CATransform3DMakeScale(2, 3, 1), CATransform3DScale(CATransform3DIdentity, 2, 3, 1));
  // The origin moves to 1 before the doubling and so ends at 2; with the scale applied first it
  // would end at 1.
  EXPECT_EQ(CATransform3DApplyToPoint(CATransform3DTranslate(CATransform3DMakeScale(2, 2, 1), 1, 0, 0), {0, 0}),
            (Foundation::CGPoint{2, 0}));
  EXPECT_FALSE(CATransform3DIsIdentity(about));
}

TEST_F(CALayerTest, ALayerTransformAnimatesAndItsPresentationIsInterpolatedOnTheTimersClock) {
  auto layer = CALayer::layer();
  // The model gets a translation that neither end of the animation contains, so the checks below
  // can tell the animated value from the model's.
  layer->setAffineTransform(CGAffineTransformMakeTranslation(4, 0));
  EXPECT_EQ(layer->transform(), CATransform3DMakeTranslation(4, 0, 0));
  auto scale = std::make_shared<CABasicAnimation>("transform");
  scale->setFromValue(CATransform3DMakeScale(0.5, 0.5, 1));
  scale->setToValue(CATransform3DIdentity);
  scale->setDuration(1);
  auto group = std::make_shared<CAAnimationGroup>();
  group->setAnimations({scale});
  group->setDuration(1);
  // Both settings matter once the second has passed: the fill makes the ended group go on showing
  // its last value, and keeping it on the layer leaves something there to fill.
  group->setFillMode("forwards");
  group->setRemovedOnCompletion(false);
  layer->addAnimation(group, "scale");
  timer_->advance(milliseconds(500));
  // Halfway from scale 0.5 to 1 is 0.75. The animated value replaces the model's translation and
  // is not combined with it.
  EXPECT_EQ(std::get<CATransform3D>(layer->presentation()->valueForKey("transform")),
            CATransform3DMakeScale(0.75, 0.75, 1));
  // This brings the clock to 1100 ms, past the end at 1000 ms.
  timer_->advance(milliseconds(600));
  // Kept with a forwards fill: it shows its end over the model value.
  EXPECT_EQ(layer->presentation()->transform(), CATransform3DIdentity);
  EXPECT_EQ(layer->transform(), CATransform3DMakeTranslation(4, 0, 0));
}

TEST_F(CALayerTest, AKeyframeAnimationPacesEachSegmentByItsOwnTimingFunction) {
  auto layer = CALayer::layer();
  auto pulse = std::make_shared<CAKeyframeAnimation>("opacity");
  pulse->setValues({1.0, 0.0, 1.0});
  pulse->setKeyTimes({0, 0.4, 1});
  auto easeIn = *CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
  auto easeOut = *CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
  pulse->setTimingFunctions({easeIn, easeOut});
  pulse->setDuration(1);
  layer->addAnimation(pulse, "pulse");
  struct Row {
    int ms;
    double expected;
  };
  // The middle key time splits the second into 0 to 400 ms and 400 to 1000 ms, and each curve gets
  // the progress within its own segment: 200 ms is 200/400 = 0.5 of the first, 700 ms is 300/600 =
  // 0.5 of the second. The first segment falls from 1, hence the subtraction; the second rises
  // from 0, so its value is the progress itself. The last row stops at 999 ms, while the animation
  // still runs.
  const Row rows[] = {{0, 1.0},
                      {200, 1.0 - easeIn.progress(0.5)},
                      {400, 0.0},
                      {700, easeOut.progress(0.5)},
                      {999, easeOut.progress(599.0 / 600.0)}};
  int at = 0;
  for (const auto& row : rows) {
    // `advance` takes a step, not a moment, so the rows must be in ascending order and each moves
    // the clock by the difference from the one before.
    timer_->advance(milliseconds(row.ms - at));
    at = row.ms;
    EXPECT_NEAR(layer->presentation()->opacity(), row.expected, 1e-6) << row.ms;
  }
}

// Covers an animation in three states when everything is removed: ended but kept on the layer,
// still running, and added but not yet started.
TEST_F(CALayerTest, RemovingAllAnimationsStopsEachOnceAndOneRemovedBeforeItsStartNeverStarts) {
  auto layer = CALayer::layer();
  auto kept = std::make_shared<RecordingAnimationDelegate>();
  auto running = std::make_shared<RecordingAnimationDelegate>();
  auto early = std::make_shared<RecordingAnimationDelegate>();
  auto animation = [](const std::shared_ptr<RecordingAnimationDelegate>& delegate, double duration, bool keep) {
    auto fade = std::make_shared<CABasicAnimation>("opacity");
    fade->setToValue(0.0);
    fade->setDuration(duration);
    fade->setRemovedOnCompletion(!keep);
    fade->setDelegate(delegate);
    return fade;
  };
  layer->addAnimation(animation(kept, 0.1, true), "kept");
  layer->addAnimation(animation(running, 1, false), "running");
  loop_.poll();
  // 100 ms is the whole length of the kept animation and a tenth of the running one, so just the
  // first has ended here.
  timer_->advance(milliseconds(100));
  EXPECT_EQ(kept->calls, (std::vector<std::string>{"start CABasicAnimation", "finished CABasicAnimation"}));
  // There is no poll between adding and removing, so the start call of this one has not been
  // delivered when it is taken off.
  layer->addAnimation(animation(early, 1, false), "early");
  layer->removeAllAnimations();
  loop_.poll();
  EXPECT_TRUE(layer->animationKeys().empty());
  // The kept one heard its end already; the others hear "not finished".
  EXPECT_EQ(kept->calls.size(), 2U);
  EXPECT_EQ(running->calls, (std::vector<std::string>{"start CABasicAnimation", "stopped CABasicAnimation"}));
  // A stop can therefore arrive without a start before it; a delegate must not count on the two
  // coming in pairs.
  EXPECT_EQ(early->calls, (std::vector<std::string>{"stopped CABasicAnimation"}));
}

TEST_F(CALayerTest, ATransactionThatDisablesActionsChangesAtOnce) {
  auto shape = CAShapeLayer::layer();
  CATransaction::begin();
  // Set before the changes, since the setters below are what would otherwise start animations. The
  // empty log shows that the timer was never asked for one.
  CATransaction::setDisableActions(true);
  shape->setStrokeColor(CGColor{0, 0, 1, 1});
  shape->setPath(CGPath::withRect({{0, 0}, {10, 10}}));
  CATransaction::commit();
  EXPECT_TRUE(shape->animationKeys().empty());
  EXPECT_TRUE(timer_->log().empty());
  // `presentation()` is cast back to the shape layer to reach its stroke colour, which shows the
  // new value without the clock having moved.
  EXPECT_EQ(std::static_pointer_cast<CAShapeLayer>(shape->presentation())->strokeColor(), (CGColor{0, 0, 1, 1}));
}

TEST_F(CALayerTest, ATransactionsDurationAndCompletionShapeItsImplicitAnimations) {
  auto gradient = CAGradientLayer::layer();
  bool completed = false;
  CATransaction::begin();
  // The transaction's duration must be in place before the colours change; the log then shows 0.6
  // for the implicit animation.
  CATransaction::setAnimationDuration(0.6);
  CATransaction::setCompletionBlock([&completed] { completed = true; });
  gradient->setColors(std::vector<CGColor>{{1, 0, 0, 1}, {0, 0, 1, 1}});
  CATransaction::commit();
  ASSERT_EQ(timer_->log().size(), 2U);
  EXPECT_EQ(timer_->log()[0].record, (AnimationRecord{"CABasicAnimation", "colors", "", 0.6}));
  // The block waits for the animation's end, not for the commit: it has not run at 599 ms and has
  // at 600 ms.
  timer_->advance(milliseconds(599));
  EXPECT_FALSE(completed);
  timer_->advance(milliseconds(1));
  EXPECT_TRUE(completed);
}

TEST_F(CALayerTest, ReplacingAnAnimationStopsTheOldOneUnfinished) {
  auto layer = CALayer::layer();
  auto delegate = std::make_shared<RecordingAnimationDelegate>();
  auto first = std::make_shared<CABasicAnimation>("opacity");
  first->setDelegate(delegate);
  layer->addAnimation(first, "fade");
  // The same key is used again, so the layer drops the first animation. The loop has not been
  // polled, so its delegate hears a stop and no start.
  layer->addAnimation(std::make_shared<CABasicAnimation>("opacity"), "fade");
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"stopped CABasicAnimation"}));
  EXPECT_TRUE(timer_->log()[0].cancelled);
  // Running the clock on shows that a cancelled animation does not report a second end later.
  timer_->advance(milliseconds(250));
  EXPECT_EQ(delegate->calls.size(), 1U);
}

TEST_F(CALayerTest, FrameIsTheBoundsPlacedAtThePositionByTheAnchorPoint) {
  auto layer = CALayer::layer();
  CATransaction::begin();
  CATransaction::setDisableActions(true);
  layer->setFrame({{10, 20}, {100, 50}});
  // The anchor point starts in the middle of the bounds, so the position is 10 + 100 / 2 = 60 and
  // 20 + 50 / 2 = 45.
  EXPECT_EQ(layer->position(), (Foundation::CGPoint{60, 45}));
  layer->setAnchorPoint({0, 0});
  // Changing the anchor leaves the position alone and moves the frame: its origin corner now lies
  // on (60, 45).
  EXPECT_EQ(layer->frame(), (Foundation::CGRect{{60, 45}, {100, 50}}));
  CATransaction::commit();
}

TEST(CAMediaTimingFunctionTest, ThePredefinedCurvesKeepTheirEndsAndShape) {
  auto linear = *CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
  auto easeIn = *CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
  EXPECT_NEAR(linear.progress(0.3), 0.3, 1e-6);
  EXPECT_LT(easeIn.progress(0.3), 0.3);
  EXPECT_EQ(easeIn.progress(0), 0);
  EXPECT_EQ(easeIn.progress(1), 1);
  // An unknown name gives an empty result, so only known names may be dereferenced directly as
  // above.
  EXPECT_FALSE(CAMediaTimingFunction::functionWithName("bouncy"));
}

// Negative, NaN and infinite seconds become zero, while a huge finite value is capped at 365 days.
// Converting 1e300 to an integer count of nanoseconds without a cap would be undefined behaviour.
TEST(AnimationDurationTest, ConvertsSecondsWithoutLeavingTheRange) {
  EXPECT_EQ(animationDuration(0.25), milliseconds(250));
  EXPECT_EQ(animationDuration(-1), std::chrono::nanoseconds(0));
  EXPECT_EQ(animationDuration(std::numeric_limits<double>::quiet_NaN()), std::chrono::nanoseconds(0));
  EXPECT_EQ(animationDuration(std::numeric_limits<double>::infinity()), std::chrono::nanoseconds(0));
  EXPECT_EQ(animationDuration(1e300), std::chrono::seconds(365LL * 24 * 3600));
}

TEST(CGPathTest, RecordsItsOperationsAndBounds) {
  CGMutablePath path;
  path.addRoundedRect({{13, 13}, {274, 174}}, 10, 10);
  // The rounded rectangle stays one operation and is not broken into lines and curves, so a reader
  // of the path can still recognise the shape.
  ASSERT_EQ(path.operations().size(), 1U);
  EXPECT_EQ(path.operations()[0].kind, CGPath::Operation::Kind::addRoundedRect);
  EXPECT_EQ(path.boundingBox(), (Foundation::CGRect{{13, 13}, {274, 174}}));
  EXPECT_EQ(path, CGPath::withRoundedRect({{13, 13}, {274, 174}}, 10, 10));
  // An empty path has the null rectangle as its bounds, which differs from a zero-sized one at the
  // origin.
  EXPECT_TRUE(Foundation::CGRectIsNull(CGPath().boundingBox()));
}

}  // namespace

namespace {

TEST(CALayerFiltersTest, BackgroundFiltersAreRecordsThePresentationKeeps) {
  auto layer = QuartzCore::CALayer::layer();
  EXPECT_TRUE(layer->backgroundFilters().empty());
  layer->setBackgroundFilters({{"CIGaussianBlur", {{"inputRadius", 20}}}});
  ASSERT_EQ(layer->backgroundFilters().size(), 1u);
  EXPECT_EQ(layer->backgroundFilters()[0].name, "CIGaussianBlur");
  EXPECT_EQ(layer->backgroundFilters()[0].inputs.at("inputRadius"), 20);
  // The presentation must carry the filters over as well, with names and inputs equal to the
  // model's.
  EXPECT_EQ(layer->presentation()->backgroundFilters(), layer->backgroundFilters());
}

}  // namespace
