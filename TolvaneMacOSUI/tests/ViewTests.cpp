// The kit's styled views over the simulated pointer: presses, clicks and
// drags, hover and its tracking, layer styling, the blur's tint and mask,
// the gradient's three looks.
#include "TolvaneMacOSUI/View.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSWindow.hpp"
#include "KitFixture.hpp"
#include "QuartzCore/CATransaction.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUI/BlurView.hpp"
#include "TolvaneMacOSUI/LinearGradientView.hpp"

namespace tolvane::MacOSUI {
namespace {

using Foundation::CGPoint;
using Foundation::CGRect;
using Type = AppKit::NSEvent::EventType;

// Puts the kit's views into a simulated window, moves and presses a simulated pointer, and
// compares what the views' closures, tracking areas and layers then show. The fixture's window,
// recording content view and view under test share one geometry, so world point (200, 700) is the
// middle of the view and (400, 600) is in the window but outside the view. Hover measurement,
// display and layout take effect later, so tests call runUntilIdle between a change and the check
// that depends on it. The closures write into the fixture's vectors or local ones, which gives the
// order of calls.
constexpr const char* kViewOneScreen = R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}]})";

// A plain view that records the presses that reach it.
class RecordingView : public AppKit::NSView {
 public:
  using AppKit::NSView::NSView;
  // Does not call the base class, so a press that gets here is counted and goes no further.
  void mouseDown(const AppKit::NSEvent& /*event*/) override { ++presses; }
  int presses = 0;
};

// A window at (100, 100) of 400×300 in the framework's coordinates: in the
// world's (y downwards from the top of the 900-high screen) it spans x 100…500
// and y 500…800. Its content view records presses; the view under test sits
// at (50, 50) of 100×100 in it, so at x 150…250, y 650…750 in the world.
class ViewTest : public testing::KitFixture {
 protected:
  // The view joins a window that is already in front, and the final run settles the first display,
  // so a test begins without pending work from the setup.
  void SetUp() override {
    start(kViewOneScreen);
    window_ = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {400, 300}});
    content_ = std::make_shared<RecordingView>();
    window_->setContentView(content_);
    window_->orderFront();
    view_ = std::make_shared<View>(CGRect{{50, 50}, {100, 100}});
    content_->addSubview(view_);
    runUntilIdle();
  }

  // Records the closures' calls in order.
  void recordPresses() {
    view_->setOnMouseDown([this](View&, const AppKit::NSEvent& event) { calls_.push_back(event.type); });
    view_->setOnMouseUp([this](View&, const AppKit::NSEvent& event) {
      // The type is written as a constant because the event handed to this closure is the press;
      // its real type goes into upEvents_, where that can be checked.
      calls_.push_back(Type::leftMouseUp);
      upEvents_.push_back(event.type);
    });
  }

  std::shared_ptr<AppKit::NSWindow> window_;
  std::shared_ptr<RecordingView> content_;
  std::shared_ptr<View> view_;
  std::vector<Type> calls_;
  std::vector<Type> upEvents_;
  int clicks_ = 0;
};

// The full sequence for a press and release at one point inside the view. The application-defined
// type merely marks the click closure in the shared list, so its place after the release is
// visible. The content view must count no press, as the view has handled it.
TEST_F(ViewTest, AClickCallsDownThenUpWithThePressThenClickAndStopsThere) {
  recordPresses();
  view_->setOnClick([this](View&) {
    calls_.push_back(Type::applicationDefined);
    ++clicks_;
  });
  ASSERT_TRUE(pointer().click({200, 700}));
  runUntilIdle();
  EXPECT_EQ(calls_, (std::vector<Type>{Type::leftMouseDown, Type::leftMouseUp, Type::applicationDefined}));
  // The release handler gets the press that began it, not the release.
  EXPECT_EQ(upEvents_, (std::vector<Type>{Type::leftMouseDown}));
  EXPECT_EQ(content_->presses, 0);
}

TEST_F(ViewTest, AClickCountsOnlyWhenTheLastDragEndsInside) {
  struct Case {
    CGPoint from;
    CGPoint to;
    int clicks;
  };
  // Both drags start inside the view's x 150…250 and y 650…750. The first ends at x 400, outside,
  // so it gives no click; the second ends at (230, 720), inside, and gives one although the
  // pointer moved.
  const std::vector<Case> cases = {
      // Out of the view (still in the window) and released there.
      {{200, 700}, {400, 600}, 0},
      // Dragged about inside the view.
      {{170, 680}, {230, 720}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.to.x));
    // The fixture is reused across the table, so the records of the previous drag are cleared
    // before the next one.
    calls_.clear();
    upEvents_.clear();
    clicks_ = 0;
    recordPresses();
    view_->setOnClick([this](View&) { ++clicks_; });
    ASSERT_TRUE(pointer().drag(c.from, c.to, 3));
    runUntilIdle();
    // Down and up are told in both cases; where the drag ends decides the click alone.
    EXPECT_EQ(calls_, (std::vector<Type>{Type::leftMouseDown, Type::leftMouseUp}));
    EXPECT_EQ(clicks_, c.clicks);
  }
}

TEST_F(ViewTest, AnUntrackedPressGoesOnOnlyWhileItPropagates) {
  struct Case {
    bool withRelease;
    bool propagates;
    int reachedBelow;
  };
  // Without a release handler the flag decides whether the content view sees the press. With one,
  // the view follows the press to its release itself, so nothing goes on although the flag is
  // true.
  const std::vector<Case> cases = {{false, true, 1}, {false, false, 0}, {true, true, 0}};
  for (const auto& c : cases) {
    content_->presses = 0;
    // Passing nullptr takes the handler away again, so one case does not leave the view tracking
    // in the next.
    view_->setOnMouseUp(c.withRelease ? View::MouseHandler([](View&, const AppKit::NSEvent&) {}) : nullptr);
    view_->setPropogatesMouseDownEvents(c.propagates);
    ASSERT_TRUE(pointer().click({200, 700}));
    runUntilIdle();
    EXPECT_EQ(content_->presses, c.reachedBelow) << c.withRelease << c.propagates;
  }
}

TEST_F(ViewTest, AViewIgnoringMouseEventsLetsClicksThroughToWhatLiesBelow) {
  view_->setOnClick([this](View&) { ++clicks_; });
  // Unlike propagation, this takes the view out of the pointer's way altogether: its click closure
  // stays silent and the content view gets the press directly.
  view_->setIgnoresMouseEvents(true);
  ASSERT_TRUE(pointer().click({200, 700}));
  runUntilIdle();
  EXPECT_EQ(clicks_, 0);
  EXPECT_EQ(content_->presses, 1);
}

TEST_F(ViewTest, HoverTracksThePointerWithTheSystemsOptionsAndTellsOnlyChanges) {
  // The pointer is parked outside the view before hover is switched on, so the first measurement
  // has a known answer, false.
  pointer().move({400, 600});
  std::vector<bool> told;
  view_->setOnHover([&](View&, bool hovered) { told.push_back(hovered); });
  // The tracking area exists as soon as the handler is set, while the hover state has to wait for
  // the loop.
  ASSERT_TRUE(view_->hoverTrackingArea());
  EXPECT_EQ(view_->hoverTrackingArea()->options().rawValue, 643u);
  EXPECT_EQ(view_->trackingAreas().size(), 1u);
  runUntilIdle();
  // Measured after the current event: the pointer is outside.
  EXPECT_EQ(view_->isHovered(), false);
  pointer().move({200, 700});
  runUntilIdle();
  // A move from one point inside the view to another changes nothing, so four pointer positions
  // give three reports: false from the first measurement, true on entering and false on leaving.
  pointer().move({210, 710});
  runUntilIdle();
  pointer().move({400, 600});
  runUntilIdle();
  EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
  // Hidden: no tracking, no state, nothing told.
  view_->setHidden(true);
  EXPECT_TRUE(view_->trackingAreas().empty());
  EXPECT_EQ(view_->hoverTrackingArea(), nullptr);
  // Hiding resets the state to no value, which differs from a measured false and is not reported
  // to the handler.
  EXPECT_EQ(view_->isHovered(), std::nullopt);
  EXPECT_EQ(told.size(), 3u);
  // Shown again: a new area; then the handler goes and takes it along.
  view_->setHidden(false);
  EXPECT_EQ(view_->trackingAreas().size(), 1u);
  view_->setOnHover(nullptr);
  EXPECT_TRUE(view_->trackingAreas().empty());
  EXPECT_EQ(view_->isHovered(), std::nullopt);
}

TEST_F(ViewTest, HoverIsMeasuredOnEnteringAWindowAndEndsOnLeavingIt) {
  auto view = std::make_shared<View>(CGRect{{50, 50}, {100, 100}});
  std::vector<bool> told;
  view->setOnHover([&](View&, bool hovered) { told.push_back(hovered); });
  // The handler is set while the view has no window, so even a settled loop leaves the state
  // without a value.
  runUntilIdle();
  // Outside every window there is nothing to measure.
  EXPECT_EQ(view->isHovered(), std::nullopt);
  pointer().move({200, 700});
  // The fixture's view is removed because the new one takes the same rectangle and would otherwise
  // share the spot under the pointer.
  view_->removeFromSuperview();
  content_->addSubview(view);
  runUntilIdle();
  // The pointer was already at rest over the rectangle, so the true comes from measuring on entry,
  // not from a movement.
  EXPECT_EQ(view->isHovered(), true);
  EXPECT_EQ(view->trackingAreas().size(), 1u);
  view->removeFromSuperview();
  // Checked without running the loop: leaving the window reports false at once. This differs from
  // hiding, which clears the state silently.
  EXPECT_EQ(view->isHovered(), false);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// Assigns the state directly on views that have no window and without running the loop, so no
// measurement mixes with the assigned values.
TEST_F(ViewTest, HoverAssignmentsTellOnlyNewValuesAndNeverNothing) {
  struct Case {
    std::vector<std::optional<bool>> assigned;
    std::vector<bool> told;
  };
  // In the last row the second false is dropped as a repeat. The empty value is not told but does
  // replace the true before it, so the final true counts as new and is told again.
  const std::vector<Case> cases = {
      {{true, true}, {true}},
      {{std::nullopt}, {}},
      {{false, false, true, std::nullopt, true}, {false, true, true}},
  };
  for (const auto& c : cases) {
    auto view = std::make_shared<View>();
    std::vector<bool> told;
    view->setOnHover([&](View&, bool hovered) { told.push_back(hovered); });
    for (const auto& value : c.assigned) view->setIsHovered(value);
    EXPECT_EQ(told, c.told);
  }
}

TEST_F(ViewTest, APointerOverAViewThatSkipsTheOverlapTestStillHoversTheViewBeneath) {
  for (bool skip : {true, false}) {
    auto cover = std::make_shared<View>(CGRect{{50, 50}, {100, 100}});
    // The pointer at (200, 700) is at (50, 50) in the cover, which is also inside this plain
    // child's 10…90. The cover's setting therefore has to hold for its subviews too, or the child
    // would block the hover.
    auto inner = std::make_shared<AppKit::NSView>(CGRect{{10, 10}, {80, 80}});
    cover->addSubview(inner);
    cover->setSkipOverlapTest(skip);
    content_->addSubview(cover);
    // The pointer leaves before the handler is set, so the true or false checked below results
    // from the move onto the covered spot.
    pointer().move({400, 600});
    std::vector<bool> told;
    view_->setOnHover([&](View&, bool hovered) { told.push_back(hovered); });
    runUntilIdle();
    pointer().move({200, 700});
    runUntilIdle();
    EXPECT_EQ(view_->isHovered(), skip) << skip;
    // Dropping the handler clears the hover state, and removing the cover uncovers the view, so
    // the second round starts like the first.
    view_->setOnHover(nullptr);
    cover->removeFromSuperview();
  }
}

TEST_F(ViewTest, StylingReachesTheLayerWhenTheViewIsDisplayed) {
  view_->setBackgroundColor(AppKit::NSColor::redColor());
  view_->setBorderColor(AppKit::NSColor::blueColor());
  view_->setBorderWidth(2);
  view_->setCornerRadius(6);
  // The setters only mark the view for display; the layer is compared after the loop has run, when
  // the values have been applied to it.
  EXPECT_TRUE(view_->needsDisplay());
  runUntilIdle();
  const auto& layer = view_->layer();
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->backgroundColor(), AppKit::NSColor::redColor().cgColor());
  EXPECT_EQ(layer->borderColor(), AppKit::NSColor::blueColor().cgColor());
  EXPECT_EQ(layer->borderWidth(), 2);
  EXPECT_EQ(layer->cornerRadius(), 6);
  // Clearing the colour must reach the layer as well, not leave the red from the earlier display.
  view_->setBackgroundColor(std::nullopt);
  runUntilIdle();
  EXPECT_EQ(layer->backgroundColor(), std::nullopt);
}

// A layer's frame follows from its position, anchor point and size, so changing the anchor alone
// would shift it. The position has to move along: for anchor (0, 0) it is the frame's origin, (50,
// 50), where the middle (0.5, 0.5) would need (100, 100).
TEST_F(ViewTest, MovingTheAnchorPointKeepsTheViewAndItsLayerInPlace) {
  const auto& layer = view_->layer();
  auto before = layer->frame();
  view_->setAnchorPoint({0, 0});
  runUntilIdle();
  EXPECT_EQ(layer->anchorPoint(), (CGPoint{0, 0}));
  EXPECT_EQ(layer->frame(), before);
  EXPECT_EQ(view_->frame(), (CGRect{{50, 50}, {100, 100}}));
  EXPECT_EQ(layer->position(), (CGPoint{50, 50}));
}

TEST_F(ViewTest, MovingTheAnchorPointOfAViewWithoutLayerIsLoggedAndChangesNothing) {
  tolvane::testing::LoggingScope scope;
  Log::setBufferLogs(Log::BufferSettings{100});
  // Without its layer the view has no anchor point to adjust, so the direct call ends in one log
  // line instead of reaching through a null layer.
  view_->setLayer(nullptr);
  view_->adjustLayerAnchorPoint({0, 0});
  std::vector<std::string> lines;
  for (const auto& entry : Log::gatherBufferedLogs()) lines.push_back(entry.message);
  Log::setBufferLogs(std::nullopt);
  EXPECT_THAT(lines, ::testing::ElementsAre("[macos-ui] Trying to set anchorPoint on view without explicit layer"));
}

TEST_F(ViewTest, TheAutoresizingInitialiserAndASetMaskTranslateIntoConstraints) {
  EXPECT_FALSE(View::make(false)->translatesAutoresizingMaskIntoConstraints());
  auto autoresizing = View::make(true);
  EXPECT_TRUE(autoresizing->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(autoresizing->autoresizingMask().rawValue, 18u);
  // A default-made view leaves translation off, and a mask that sizes nothing does not turn it on;
  // the first mask that sizes something does.
  auto view = std::make_shared<View>();
  view->setAutoresizingMask(AppKit::NSAutoresizingMaskOptions::notSizable());
  EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
  view->setAutoresizingMask(AppKit::NSAutoresizingMaskOptions::widthSizable());
  EXPECT_TRUE(view->translatesAutoresizingMaskIntoConstraints());
  EXPECT_TRUE(view->isFlipped());
  EXPECT_EQ(view->layerContentsRedrawPolicy(), AppKit::NSViewLayerContentsRedrawPolicy::onSetNeedsDisplay);
}

TEST_F(ViewTest, TheGradientIsSolidForOneColourOrTwoEqualOnesAndAGradientOtherwise) {
  auto red = AppKit::NSColor::redColor();
  auto blue = AppKit::NSColor::blueColor();
  struct Case {
    std::optional<AppKit::NSColor> end;
    bool solid;
  };
  // One colour and two equal colours both count as solid: they go to the view's own background and
  // leave the gradient layer without colours. Red to blue does the reverse, so the two ways of
  // drawing are not active together.
  const std::vector<Case> cases = {{std::nullopt, true}, {red, true}, {blue, false}};
  for (const auto& c : cases) {
    auto view = std::make_shared<LinearGradientView>();
    content_->addSubview(view);
    view->setColors(LinearGradientView::Colors{red, c.end});
    runUntilIdle();
    const auto& gradient = view->gradientLayer();
    if (c.solid) {
      EXPECT_EQ(view->backgroundColor(), red);
      EXPECT_EQ(view->layer()->backgroundColor(), red.cgColor());
      EXPECT_EQ(gradient->colors(), std::nullopt);
    } else {
      EXPECT_EQ(view->backgroundColor(), std::nullopt);
      EXPECT_EQ(view->layer()->backgroundColor(), std::nullopt);
      EXPECT_EQ(gradient->colors(), (std::vector{red.cgColor(), blue.cgColor()}));
    }
    // Taking the colours away must clear both places, whichever of them the case had filled.
    view->setColors(std::nullopt);
    runUntilIdle();
    EXPECT_EQ(view->backgroundColor(), std::nullopt);
    EXPECT_EQ(gradient->colors(), std::nullopt);
    view->removeFromSuperview();
  }
}

TEST_F(ViewTest, TheGradientRunsAlongItsOrientationAndFollowsTheBounds) {
  auto vertical = std::make_shared<LinearGradientView>();
  // Vertical is the orientation when none is given. Points are in the layer's unit square, so the
  // gradient runs from y 0 to y 1 at the middle x, and the horizontal one swaps the roles of x and
  // y.
  EXPECT_EQ(vertical->gradientLayer()->startPoint(), (CGPoint{0.5, 0}));
  EXPECT_EQ(vertical->gradientLayer()->endPoint(), (CGPoint{0.5, 1}));
  EXPECT_EQ(vertical->gradientLayer()->locations(), (std::vector<double>{0, 1}));
  EXPECT_EQ(vertical->gradientLayer()->superlayer(), vertical->layer());
  auto horizontal = std::make_shared<LinearGradientView>(CGRect{}, LinearGradientView::Orientation::horizontal);
  EXPECT_EQ(horizontal->gradientLayer()->startPoint(), (CGPoint{0, 0.5}));
  EXPECT_EQ(horizontal->gradientLayer()->endPoint(), (CGPoint{1, 0.5}));
  content_->addSubview(vertical);
  vertical->setFrame({{0, 0}, {120, 80}});
  runUntilIdle();
  // The view starts without a size, so 120×80 here shows that the sublayer is laid out again after
  // the frame changes.
  EXPECT_EQ(vertical->gradientLayer()->frame(), (CGRect{{0, 0}, {120, 80}}));
}

TEST_F(ViewTest, TheBlurMasksWithAStretchableOvalOnlyForAPositiveRadius) {
  auto blur = std::make_shared<BlurView>();
  EXPECT_EQ(blur->blendingMode(), AppKit::NSVisualEffectView::BlendingMode::withinWindow);
  EXPECT_EQ(blur->state(), AppKit::NSVisualEffectView::State::active);
  // A radius of 12 is set first so that there is a mask to take away; zero and negative values
  // must both remove it, not merely avoid making one.
  for (double radius : {0.0, -3.0}) {
    blur->setCornerRadius(12);
    blur->setCornerRadius(radius);
    EXPECT_EQ(blur->maskImage(), nullptr) << radius;
  }
  blur->setCornerRadius(12);
  const auto& mask = blur->maskImage();
  ASSERT_TRUE(mask);
  // The image is twice the radius on a side, 2 × 12 = 24, and the insets of 12 take up all of it.
  // The four corners therefore keep their curve while the image is stretched to the view's size.
  EXPECT_EQ(mask->size(), (Foundation::CGSize{24, 24}));
  EXPECT_EQ(mask->capInsets(), (Foundation::NSEdgeInsets{12, 12, 12, 12}));
  EXPECT_EQ(mask->resizingMode(), AppKit::NSImageResizingMode::stretch);
  EXPECT_TRUE(mask->isTemplate());
}

TEST_F(ViewTest, TheBlurTintsItsBackdropLayerWhenDisplayed) {
  auto blur = std::make_shared<BlurView>(CGRect{{0, 0}, {100, 100}});
  content_->addSubview(blur);
  std::shared_ptr<QuartzCore::CALayer> backdrop;
  // The backdrop is one of the sublayers of the effect view's layer and is found by its name, as
  // the tint is applied to it.
  for (const auto& layer : blur->layer()->sublayers()) {
    if (layer->name() == "backdrop") backdrop = layer;
  }
  ASSERT_TRUE(backdrop);
  QuartzCore::CATransaction::begin();
  // The opacity is lowered without implicit animation, and the assertion after the commit makes
  // sure none is left. An animation found at the end could then only come from applying the tint.
  QuartzCore::CATransaction::setDisableActions(true);
  backdrop->setOpacity(0.5);
  QuartzCore::CATransaction::commit();
  ASSERT_TRUE(backdrop->animationKeys().empty());
  blur->setTintColor(AppKit::NSColor::redColor());
  runUntilIdle();
  EXPECT_EQ(backdrop->backgroundColor(), AppKit::NSColor::redColor().cgColor());
  // Applying the tint also brings the opacity back from 0.5 to 1, and does so at once, not through
  // an animation.
  EXPECT_EQ(backdrop->opacity(), 1);
  EXPECT_TRUE(backdrop->animationKeys().empty());
}

}  // namespace
}  // namespace tolvane::MacOSUI
