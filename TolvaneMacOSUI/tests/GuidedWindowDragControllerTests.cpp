// The guided window drag: snapping, the tick, the guides' opacity and
// flashes, the overlay per screen, and the stream of drag events.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSColor.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSHapticFeedbackManager.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "KitFixture.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "SimulatedDesktop/SimulatedAnimationTimer.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController+FullScreenOverlayWindow.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController+WindowGridView.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController.hpp"

namespace tolvane::MacOSUI {
namespace {

using namespace std::chrono_literals;
using Controller = GuidedWindowDragController;
using Foundation::CGPoint;
using Foundation::CGRect;
using Event = Controller::DragEventData;

// One screen of 1440×900. A window 800×500 high with reference height 500
// has its home origin at (320, 292): x = (1440 − 800) / 2, and 900 is not
// under 1.8 × 500, so y = round(0.73 × (900 − 500)).
constexpr const char* kOneScreen = R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}]})";
constexpr CGPoint kHome{320, 292};

class GuidedWindowDragTest : public testing::KitFixture {
 protected:
  // Seeds the world, installs the backends, then this test's animation log
  // as the process's animation timer (the backends install one of their own).
  void start(std::string_view json) {
    KitFixture::start(json);
    QuartzCore::installAnimationTimer(animationLog_);
  }
  std::vector<SimulatedDesktop::SimulatedAnimationTimer::Entry> animationLog() const {
    return animationLog_->animations();
  }

  // Moves the mouse to `point` in the framework's coordinates (y upwards
  // from the bottom of the first screen, 900 high here).
  void mouseAt(CGPoint point) { pointer().move({point.x, 900 - point.y}); }

  std::shared_ptr<AppKit::NSWindow> window(CGPoint origin) {
    auto made = std::make_shared<AppKit::NSWindow>(CGRect{origin, {800, 500}}, "Launcher");
    made->orderFront();
    runUntilIdle();
    return made;
  }

  std::size_t ticks() {
    runUntilIdle();
    return screens().haptics().size();
  }

  static QuartzCore::CGColor strokeOf(const std::shared_ptr<DashedLineView>& line) {
    return line->shapeLayer()->strokeColor().value_or(QuartzCore::CGColor{});
  }
  static float opacityOf(const std::shared_ptr<DashedLineView>& line) { return line->layer()->opacity(); }

  std::shared_ptr<SimulatedDesktop::SimulatedAnimationTimer> animationLog_ =
      std::make_shared<SimulatedDesktop::SimulatedAnimationTimer>(time().suspending());
};

// A window 10 points left of home moving at `speed` points per second.
struct SnapCase {
  double speed;
  bool snaps;
};
class GuidedWindowSnapTest : public GuidedWindowDragTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(GuidedWindowSnapTest, ASlowMoveNearTheCentreColumnSnapsWithOneTickAndFlashesTheVerticalLines) {
  const auto [speed, snaps] = GetParam();
  start(kOneScreen);
  mouseAt({500, 500});
  auto dragged = window({200, 100});
  Controller controller(dragged, 500);
  // Far from home: the overlay is made, nothing snaps.
  controller.handleDrag({0, 0, 0});
  ASSERT_NE(controller.gridWindow(), nullptr);
  EXPECT_EQ(dragged->frame().origin, (CGPoint{200, 100}));
  EXPECT_EQ(ticks(), 0u);
  // 10 points left of home, `speed` points in the last second.
  mouseAt({610, 500});
  controller.handleDrag({1, speed, 0});
  auto grid = controller.gridWindow()->gridView();
  auto blue = AppKit::NSColor::systemBlueColor().cgColor();
  auto gray = DashedLineView::strokeColor().cgColor();
  EXPECT_EQ(dragged->frame().origin, (CGPoint{snaps ? kHome.x : 310, 100}));
  EXPECT_EQ(ticks(), snaps ? 1u : 0u);
  EXPECT_EQ(strokeOf(grid->verticalAxisLeft()), snaps ? blue : gray);
  EXPECT_EQ(strokeOf(grid->verticalAxisRight()), snaps ? blue : gray);
  EXPECT_EQ(strokeOf(grid->horizontalAxis()), gray);
  EXPECT_EQ(controller.wasCenteredHorizontallyOnPreviousMouseMove(), snaps);
  if (!snaps) return;
  EXPECT_EQ(screens().haptics().front().pattern, static_cast<std::int64_t>(AppKit::NSHapticFeedbackPattern::alignment));
  EXPECT_EQ(screens().haptics().front().performanceTime,
            static_cast<std::int64_t>(AppKit::NSHapticFeedbackPerformanceTime::defaultTime));
  // Blue over 0.25 s, then back to the shared gray over 0.6 s.
  runFor(250ms);
  EXPECT_EQ(strokeOf(grid->verticalAxisLeft()), gray);
  auto log = animationLog();
  std::vector<double> colours;
  for (const auto& entry : log) {
    if (entry.record.keyPath == "strokeColor") colours.push_back(entry.record.duration);
  }
  EXPECT_EQ(colours, (std::vector<double>{0.25, 0.25, 0.6, 0.6}));
}

INSTANTIATE_TEST_SUITE_P(Speeds, GuidedWindowSnapTest, ::testing::Values(SnapCase{150, true}, SnapCase{250, false}));

// A window snapped on the centre column, dragged `offset` points off at `speed`.
struct HoldCase {
  double offset;
  double speed;
  double expectedX;
};
class GuidedWindowHoldTest : public GuidedWindowDragTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(GuidedWindowHoldTest, ASnappedWindowHoldsWithinTwentyPointsUnderFiveHundredPointsPerSecond) {
  const auto [offset, speed, expectedX] = GetParam();
  start(kOneScreen);
  mouseAt({500, 500});
  // On the centre column from the start (the flag says so), far below home.
  auto dragged = window({kHome.x, 100});
  Controller controller(dragged, 500);
  EXPECT_TRUE(controller.wasCenteredHorizontallyOnPreviousMouseMove());
  controller.handleDrag({0, 0, 0});
  mouseAt({500 + offset, 500});
  controller.handleDrag({1, speed, 0});
  EXPECT_EQ(dragged->frame().origin, (CGPoint{expectedX, 100}));
  EXPECT_EQ(ticks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(OffsetsAndSpeeds, GuidedWindowHoldTest,
                         ::testing::Values(HoldCase{15, 400, kHome.x},         // holds
                                           HoldCase{25, 400, kHome.x + 25},    // too far: follows
                                           HoldCase{15, 600, kHome.x + 15}));  // too fast: follows

TEST_F(GuidedWindowDragTest, OffTheCentreColumnNoVerticalSnapHappensEvenAtTheHomeHeight) {
  start(kOneScreen);
  mouseAt({500, 500});
  auto dragged = window({100, kHome.y + 30});
  Controller controller(dragged, 500);
  controller.handleDrag({0, 0, 0});
  // 5 points above home, slowly, far off the column.
  mouseAt({500, 475});
  controller.handleDrag({1, 0, 25});
  EXPECT_EQ(dragged->frame().origin, (CGPoint{100, kHome.y + 5}));
  EXPECT_EQ(ticks(), 0u);
}

TEST_F(GuidedWindowDragTest, TheHomeOriginIsCentredWithItsShareOfTheFreeHeight) {
  start(kOneScreen);
  auto dragged = window({0, 0});
  auto small = std::make_shared<AppKit::NSWindow>(CGRect{{0, 0}, {800, 400}});
  struct Case {
    CGRect screen;
    std::shared_ptr<AppKit::NSWindow> window;
    std::optional<double> reference;
    CGPoint expected;
  };
  for (const auto& [screenFrame, which, reference, expected] : {
           // 880 < 1.8 × 500: 0.54 × 380 = 205.2.
           Case{{{0, 0}, {1440, 880}}, dragged, 500, {320, 205}},
           // Exactly 1.8 × 500: 0.73 × 400 = 292.
           Case{{{0, 0}, {1440, 900}}, dragged, 500, {320, 292}},
           // A lower window keeps its top where the reference's would be;
           // x rounds down, the screen's origin counts.
           Case{{{1000, -100}, {1441, 900}}, small, 500, {1320, 192 + 100}},
           // No reference: the window's own height (400 → 0.73 × 500 = 365).
           Case{{{0, 0}, {1440, 900}}, small, std::nullopt, {320, 365}},
       }) {
    AppKit::ScreenInfo info;
    info.frame = screenFrame;
    info.visibleFrame = screenFrame;
    AppKit::NSScreen screen(info);
    EXPECT_EQ(Controller::centeredOrigin(screen, *which, reference), expected) << screenFrame.size.height;
  }
}

TEST_F(GuidedWindowDragTest, TheLinesFadeWithTheDistanceFromHomeUnclampedNearIt) {
  start(kOneScreen);
  auto grid = Controller::WindowGridView::make();
  grid->setCenteredWindowTargetFrame({kHome, {800, 500}});
  for (const auto& line : {grid->verticalAxisLeft(), grid->verticalAxisRight(), grid->horizontalAxis()}) {
    EXPECT_EQ(opacityOf(line), 0);
  }
  // 50 points left of home, at the home height: 1 − (50 − 100) / 200.
  grid->update({{kHome.x - 50, kHome.y}, {800, 500}}, {});
  EXPECT_FLOAT_EQ(opacityOf(grid->verticalAxisLeft()), 1.25f);
  EXPECT_FLOAT_EQ(opacityOf(grid->verticalAxisRight()), 1.25f);
  EXPECT_FLOAT_EQ(opacityOf(grid->horizontalAxis()), 1.25f);  // the smaller of 1.5 and 1.25
  // 60 points right and 150 below: the right edges count; the horizontal
  // line takes the vertical distance's 0.75. Within 0.1: set, not animated.
  auto before = animationLog().size();
  grid->update({{kHome.x + 60, kHome.y - 150}, {800, 500}}, {});
  EXPECT_FLOAT_EQ(opacityOf(grid->verticalAxisLeft()), 1.2f);
  EXPECT_FLOAT_EQ(opacityOf(grid->horizontalAxis()), 0.75f);
  EXPECT_EQ(animationLog().size(), before);
  // Exactly 300 points away: 0 (animated, more than 0.1 away).
  grid->update({{kHome.x - 300, kHome.y}, {800, 500}}, {});
  EXPECT_EQ(opacityOf(grid->verticalAxisLeft()), 0);
  EXPECT_EQ(opacityOf(grid->horizontalAxis()), 0);
  EXPECT_GT(animationLog().size(), before);
  // Beyond 300: the guides fade out over 0.4 s.
  grid->update({{kHome.x + 301, kHome.y}, {800, 500}}, {});
  auto log = animationLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().record.kind, "NSAnimationContext");
  EXPECT_DOUBLE_EQ(log.back().record.duration, 0.4);
}

TEST_F(GuidedWindowDragTest, AFlingDropsFaintGuidesAtOnce) {
  start(kOneScreen);
  auto grid = Controller::WindowGridView::make();
  grid->setCenteredWindowTargetFrame({kHome, {800, 500}});
  grid->update({{kHome.x - 280, kHome.y}, {800, 500}}, {});  // 0.1
  ASSERT_FLOAT_EQ(opacityOf(grid->verticalAxisLeft()), 0.1f);
  // Faster than 1000 points per second near home: dropped, not raised.
  grid->update({{kHome.x, kHome.y}, {800, 500}}, {2000, 0});
  EXPECT_EQ(opacityOf(grid->verticalAxisLeft()), 0);
  EXPECT_EQ(opacityOf(grid->horizontalAxis()), 0);
  EXPECT_EQ(opacityOf(grid->verticalAxisRight()), 0);
}

TEST_F(GuidedWindowDragTest, TheSpeedWindowKeepsTheFiftyMostRecentEvents) {
  start(kOneScreen);
  mouseAt({500, 500});
  auto dragged = window({100, 100});
  Controller controller(dragged, 500);
  for (int index = 1; index <= 51; ++index) controller.handleDrag({static_cast<double>(index), 2, 0});
  ASSERT_EQ(controller.lastDragEvents().size(), 50u);
  EXPECT_EQ(controller.lastDragEvents().front().timestamp, 2);
  EXPECT_EQ(controller.lastDragEvents().back().timestamp, 51);
  // 50 events of 2 points over 49 seconds.
  EXPECT_DOUBLE_EQ(controller.dragSpeed().horizontal, 100.0 / 49);
}

TEST_F(GuidedWindowDragTest, AWindowThatIsGoneIsNotMovedAndGetsNoGuides) {
  start(kOneScreen);
  mouseAt({500, 500});
  auto dragged = window({100, 100});
  Controller controller(dragged, 500);
  dragged.reset();
  mouseAt({510, 500});
  controller.handleDrag({0, 10, 0});
  EXPECT_EQ(controller.lastDragEvents().size(), 1u);
  EXPECT_EQ(controller.gridWindow(), nullptr);
}

TEST_F(GuidedWindowDragTest, TheSpeedIsZeroUnderTwoEventsAndPassesNoLimitOverNoTime) {
  start(kOneScreen);
  mouseAt({500, 500});
  auto dragged = window({100, 100});
  Controller controller(dragged, 500);
  controller.handleDrag({5, 3, 4});
  EXPECT_EQ(controller.dragSpeed().horizontal, 0);
  EXPECT_EQ(controller.dragSpeed().vertical, 0);
  // Two events at the same time, 5 points from home: no snap.
  mouseAt({500 + kHome.x - 100 - 5, 500});
  controller.handleDrag({5, 0, 0});
  EXPECT_FALSE(controller.dragSpeed().horizontal < 200);
  EXPECT_EQ(dragged->frame().origin.x, kHome.x - 5);
}

TEST_F(GuidedWindowDragTest, MovingToASecondScreenClosesTheFirstOverlayAfterItsFade) {
  start(R"({"screens": [
    {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}},
    {"frame": {"x": 1440, "y": 0, "width": 1440, "height": 900}}]})");
  mouseAt({500, 500});
  auto dragged = window({100, 100});
  Controller controller(dragged, 500);
  controller.handleDrag({0, 0, 0});
  auto first = controller.gridWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->frame(), (CGRect{{0, 0}, {1440, 900}}));
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->level(), 999);
  EXPECT_FALSE(first->canBecomeKeyWindow());
  EXPECT_TRUE(first->style().ignoresMouseEvents);
  // The home frame in the overlay's coordinates.
  EXPECT_EQ(first->gridView()->centeredWindowTargetFrame(), (CGRect{kHome, {800, 500}}));

  mouseAt({2000, 500});
  controller.handleDrag({1, 1500, 0});
  auto second = controller.gridWindow();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  EXPECT_EQ(second->frame(), (CGRect{{1440, 0}, {1440, 900}}));
  EXPECT_EQ(controller.currentScreen(), AppKit::NSScreen::screens()[1]);
  runFor(399ms);
  EXPECT_FALSE(first->isClosed());
  runFor(1ms);
  EXPECT_TRUE(first->isClosed());
  EXPECT_FALSE(second->isClosed());
}

TEST_F(GuidedWindowDragTest, TheGridPlacesItsLinesOnePointOutsideTheHomeFrame) {
  start(kOneScreen);
  mouseAt({500, 500});
  auto dragged = window({100, 100});
  Controller controller(dragged, 500);
  controller.handleDrag({0, 0, 0});
  runUntilIdle();  // the layout pass
  auto grid = controller.gridWindow()->gridView();
  EXPECT_EQ(grid->verticalAxisLeft()->frame(), (CGRect{{kHome.x - 2, 0}, {1, 900}}));
  EXPECT_EQ(grid->verticalAxisRight()->frame(), (CGRect{{kHome.x + 801, 0}, {1, 900}}));
  EXPECT_EQ(grid->horizontalAxis()->frame(), (CGRect{{0, kHome.y + 501}, {1440, 1}}));
  // A vertical line draws along its height, the horizontal one along its width.
  const auto& vertical = grid->verticalAxisLeft()->shapeLayer();
  ASSERT_TRUE(vertical->path());
  QuartzCore::CGPath expected;
  expected.moveTo({0.5, 0});
  expected.addLineTo({0.5, 900});
  EXPECT_EQ(*vertical->path(), expected);
  EXPECT_EQ(vertical->lineWidth(), 2);
  EXPECT_EQ(vertical->lineDashPattern(), (std::vector<double>{8, 12}));
  EXPECT_EQ(vertical->lineJoin(), "round");
  EXPECT_EQ(grid->horizontalAxis()->lastLayoutBounds(), (CGRect{{0, 0}, {1440, 1}}));
  // The grid counts from the bottom, as the window does, so the line sits
  // above the home frame in the overlay too.
  EXPECT_EQ(grid->horizontalAxis()->convertRectToView(grid->horizontalAxis()->bounds(), nullptr),
            (CGRect{{0, kHome.y + 501}, {1440, 1}}));
}

// Collects the stream's elements until it ends.
Async<std::vector<Event>> collect(AsyncStream<Event> stream) {
  std::vector<Event> events;
  while (auto event = co_await stream.next()) events.push_back(*event);
  co_return events;
}

TEST_F(GuidedWindowDragTest, TheStreamYieldsEachDragAndEndsWithTheButtonAndItsMonitor) {
  start(kOneScreen);
  auto dragged = window({100, 100});  // world frame: y 900 − 100 − 500 = 300 from the top
  mouseAt({200, 300});
  auto stream = Controller::drag(dragged, {800, 500});
  runFor(1500ms);
  auto uptime = std::chrono::duration<double>(time().suspending()->now().sinceOrigin).count();
  ASSERT_TRUE(pointer().drag({200, 600}, {230, 560}, 2));
  runUntilIdle();
  auto events = runUntilDone(startTask([stream] { return collect(stream); }));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].deltaX, 15);
  EXPECT_EQ(events[0].deltaY, -20);
  EXPECT_EQ(events[1].deltaX, 15);
  // The gesture's uptime, in seconds.
  EXPECT_EQ(events[0].timestamp, uptime);
  EXPECT_GE(uptime, 1.5);
  // The window followed the mouse: +30, +40 in the framework's coordinates.
  EXPECT_EQ(dragged->frame().origin, (CGPoint{130, 140}));
  // The button went up: the overlay fades, then closes.
  std::shared_ptr<AppKit::NSWindow> overlay;
  for (const auto& candidate : AppKit::NSApplication::shared()->windows()) {
    if (std::dynamic_pointer_cast<Controller::FullScreenOverlayWindow>(candidate)) overlay = candidate;
  }
  ASSERT_NE(overlay, nullptr);
  runFor(400ms);
  EXPECT_TRUE(overlay->isClosed());
  // The monitor is gone: a later drag moves nothing.
  ASSERT_TRUE(pointer().drag({250, 560}, {400, 400}, 2));
  runUntilIdle();
  EXPECT_EQ(dragged->frame().origin, (CGPoint{130, 140}));
}

TEST_F(GuidedWindowDragTest, ACancelledConsumerRemovesTheMonitorAndDismissesTheGuides) {
  start(kOneScreen);
  auto dragged = window({100, 100});
  mouseAt({200, 300});
  // Holds the button down as far as the drag can tell: the release never
  // reaches the monitors added after this one.
  auto application = AppKit::NSApplication::shared();
  auto holdButton = application->addLocalMonitorForEvents(
      AppKit::NSEvent::EventTypeMask::leftMouseUp(),
      [](const AppKit::NSEvent&) -> std::optional<AppKit::NSEvent> { return std::nullopt; });
  auto stream = Controller::drag(dragged, {800, 500});
  auto consumer = startTask([stream] { return collect(stream); });
  ASSERT_TRUE(pointer().drag({200, 600}, {210, 600}, 1));
  runUntilIdle();
  EXPECT_EQ(dragged->frame().origin, (CGPoint{110, 100}));
  std::shared_ptr<AppKit::NSWindow> overlay;
  for (const auto& candidate : application->windows()) {
    if (std::dynamic_pointer_cast<Controller::FullScreenOverlayWindow>(candidate)) overlay = candidate;
  }
  ASSERT_NE(overlay, nullptr);
  consumer.cancel();
  auto events = runUntilDone(consumer);
  EXPECT_EQ(events.size(), 1u);
  runFor(400ms);
  EXPECT_TRUE(overlay->isClosed());
  // The monitor is gone: a later drag moves nothing.
  ASSERT_TRUE(pointer().drag({220, 600}, {400, 600}, 1));
  runUntilIdle();
  EXPECT_EQ(dragged->frame().origin, (CGPoint{110, 100}));
  application->removeMonitor(holdButton);
}

TEST_F(GuidedWindowDragTest, AStreamDroppedOnTheConsumersThreadEndsTheDragOnTheMainActor) {
  start(kOneScreen);
  auto dragged = window({100, 100});
  mouseAt({200, 300});
  auto application = AppKit::NSApplication::shared();
  auto holdButton = application->addLocalMonitorForEvents(
      AppKit::NSEvent::EventTypeMask::leftMouseUp(),
      [](const AppKit::NSEvent&) -> std::optional<AppKit::NSEvent> { return std::nullopt; });
  // The only copy of the stream goes to a consumer on the pool, which takes
  // one element and ends, dropping it there.
  auto consumer = startTask([stream = Controller::drag(dragged, {800, 500})]() -> Async<bool> {
    auto first = co_await stream.next();
    co_return first.has_value();
  });
  ASSERT_TRUE(pointer().drag({200, 600}, {210, 600}, 1));
  EXPECT_TRUE(runUntilDone(consumer));
  runUntilIdle();
  std::shared_ptr<AppKit::NSWindow> overlay;
  for (const auto& candidate : application->windows()) {
    if (std::dynamic_pointer_cast<Controller::FullScreenOverlayWindow>(candidate)) overlay = candidate;
  }
  ASSERT_NE(overlay, nullptr);
  runFor(400ms);
  EXPECT_TRUE(overlay->isClosed());
  ASSERT_TRUE(pointer().drag({220, 600}, {400, 600}, 1));
  runUntilIdle();
  EXPECT_EQ(dragged->frame().origin, (CGPoint{110, 100}));
  application->removeMonitor(holdButton);
}

}  // namespace
}  // namespace tolvane::MacOSUI
