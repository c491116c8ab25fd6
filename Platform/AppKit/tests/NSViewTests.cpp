/*
 * Drives views, constraints, animations, tracking areas and view controllers against a recording
 * window server connection and a hand-moved animation clock, so nothing depends on a real screen
 * or on real time. The fixture installs both as process-wide state and takes them out again after
 * each test. Layout and display marks take effect only when a test polls the main loop, while
 * animations progress only when it advances the timer. The small subclasses flip coordinates, log
 * callbacks or count loads, which lets the tests check order and number of calls as well as
 * results.
 */
#include "AppKit/NSView.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSImageView.hpp"
#include "AppKit/NSLayoutGuide.hpp"
#include "AppKit/NSViewController.hpp"
#include "AppKit/NSVisualEffectView.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Foundation/NSException.hpp"
#include "QuartzCore/CATransaction.hpp"
#include "QuartzCoreTesting/ManualAnimationTimer.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace AppKit;
using Foundation::CGPoint;
using Foundation::CGRect;
using std::chrono::milliseconds;

// Measures y from its top edge downwards, unlike a plain NSView. Conversion and autoresizing tests
// pair it with unflipped views, and CountingController uses it as a view that is easy to tell from
// a plain one.
class FlippedView : public NSView {
 public:
  using NSView::NSView;
  bool isFlipped() const override { return true; }
};

// Records its passes and window moves.
class RecordingView : public NSView {
 public:
  using NSView::NSView;
  // Not owned and not checked for null: the callbacks below write through it. Set it before the
  // view is laid out, displayed or moved to a window, and keep the vector alive as long as the
  // view.
  std::vector<std::string>* calls = nullptr;
  std::string name;
  // Sends the display pass to updateLayer rather than to drawing, so a display shows up in the
  // log.
  bool wantsUpdateLayer() const override { return true; }
  void updateLayer() override { calls->push_back("updateLayer " + name); }
  void layout() override { calls->push_back("layout " + name); }
  // A null window means the view is leaving one, and that is how the two directions are told apart
  // in the log.
  void viewWillMoveToWindow(const std::shared_ptr<NSWindow>& window) override {
    calls->push_back(std::string(window ? "willMoveIn " : "willMoveOut ") + name);
  }
};

class NSViewTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the connection and the timer already exist
  // when they are installed.
  NSViewTest() {
    NSApplication::install(connection_);
    QuartzCore::installAnimationTimer(timer_);
  }
  // The poll comes first so that work still queued by the test runs while the recording connection
  // and the manual timer are installed. Both are global, so leaving them in place would carry this
  // test's state into the next one.
  ~NSViewTest() override {
    loop_.poll();
    QuartzCore::installAnimationTimer(nullptr);
    NSApplication::install(std::make_shared<NullWindowServerConnection>());
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection_ =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
  std::shared_ptr<QuartzCore::testing::ManualAnimationTimer> timer_ =
      std::make_shared<QuartzCore::testing::ManualAnimationTimer>();
};

TEST_F(NSViewTest, ConvertsPointsBetweenFlippedAndUnflippedViews) {
  auto window = std::make_shared<NSWindow>(CGRect{{0, 0}, {400, 300}});
  auto root = std::make_shared<NSView>(CGRect{{0, 0}, {400, 300}});
  window->setContentView(root);
  auto flipped = std::make_shared<FlippedView>(CGRect{{10, 20}, {200, 100}});
  root->addSubview(flipped);
  auto inner = std::make_shared<NSView>(CGRect{{5, 10}, {50, 40}});
  flipped->addSubview(inner);

  // The flipped view's top left is at y 120 of the window.
  EXPECT_EQ(flipped->convertPointToView({0, 0}, nullptr), (CGPoint{10, 120}));
  // A null view stands for the window's own coordinates, in both directions.
  EXPECT_EQ(flipped->convertPointFromView({10, 120}, nullptr), (CGPoint{0, 0}));
  // The unflipped inner view's origin is its bottom left: 10 + 40 below the
  // flipped view's top.
  EXPECT_EQ(inner->convertPointToView({0, 0}, flipped.get()), (CGPoint{5, 50}));
  // The inner view's bottom left is 50 below a top edge at window y 120, so y is 120 - 50 = 70.
  // For x the offsets simply add up: 10 + 5 = 15.
  EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (CGPoint{15, 70}));
  EXPECT_EQ(root->convertPointToView({15, 70}, inner.get()), (CGPoint{0, 0}));
  // Crossing the flipped view turns y over twice, so the rectangle comes out with its lower left
  // corner as origin and a positive height: it spans y 70 to 110.
  EXPECT_EQ(inner->convertRectToView(inner->bounds(), nullptr), (CGRect{{15, 70}, {50, 40}}));
}

TEST_F(NSViewTest, HitTestFindsTheFrontmostVisibleViewUnderThePoint) {
  auto root = std::make_shared<NSView>(CGRect{{0, 0}, {400, 300}});
  auto back = std::make_shared<NSView>(CGRect{{0, 0}, {200, 200}});
  auto front = std::make_shared<NSView>(CGRect{{100, 100}, {200, 200}});
  root->addSubview(back);
  root->addSubview(front);
  // The point lies in both children, back reaching to 200 and front starting at 100. The one added
  // later is in front and wins.
  EXPECT_EQ(root->hitTest({150, 150}), front);
  EXPECT_EQ(root->hitTest({50, 50}), back);
  // Inside root but outside both children, so root answers for itself. The next point, at x 500,
  // is beyond root's width of 400 and hits nothing.
  EXPECT_EQ(root->hitTest({350, 20}), root);
  EXPECT_EQ(root->hitTest({500, 20}), nullptr);
  // A hidden view is passed over, and the point falls through to the sibling behind it.
  front->setHidden(true);
  EXPECT_EQ(root->hitTest({150, 150}), back);
}

TEST_F(NSViewTest, AddingAboveARelativeViewAndRemovingKeepTheOrder) {
  auto root = std::make_shared<NSView>();
  auto a = std::make_shared<NSView>();
  auto b = std::make_shared<NSView>();
  auto c = std::make_shared<NSView>();
  root->addSubview(a);
  root->addSubview(b);
  // Above means directly above the named view, not on top of everything: b was added after a and
  // stays in front of c. The list runs from back to front.
  root->addSubview(c, NSWindowOrderingMode::above, a.get());
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<NSView>>{a, c, b}));
  EXPECT_EQ(c->superview(), root);
  EXPECT_EQ(c->nextResponder(), root);
  // Taking the view out clears its superview as well as its place in the list, and a and b keep
  // their order.
  c->removeFromSuperview();
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<NSView>>{a, b}));
  EXPECT_EQ(c->superview(), nullptr);
}

TEST_F(NSViewTest, ASnapshotNeedsAFiniteNonEmptyRectangleAndCachingDisplaysTheMarkedViewsFirst) {
  struct Row {
    CGRect rect;
    bool made;
    // Pixel counts are compared only for rows that are made. A side is rounded up to whole pixels:
    // 0.5 by 2.2 gives 1 by 3, while 300 by 200 stays as it is.
    std::int64_t wide;
    std::int64_t high;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The last four: the limit a side is still made, one pixel more is not.
  const Row rows[] = {
      {{{0, 0}, {300, 200}}, true, 300, 200}, {{{10, 10}, {0.5, 2.2}}, true, 1, 3},
      {{{0, 0}, {0, 200}}, false, 0, 0},      {{{0, 0}, {300, -1}}, false, 0, 0},
      {{{0, 0}, {inf, 10}}, false, 0, 0},     {{{0, 0}, {std::nan(""), 10}}, false, 0, 0},
      {{{0, 0}, {1e12, 10}}, false, 0, 0},    {{{0, 0}, {32768, 10}}, true, 32768, 10},
      {{{0, 0}, {32769, 10}}, false, 0, 0},   {{{0, 0}, {10, 32768}}, true, 10, 32768},
      {{{0, 0}, {10, 32769}}, false, 0, 0},
  };
  auto view = std::make_shared<NSView>(CGRect{{0, 0}, {300, 200}});
  for (const auto& row : rows) {
    auto representation = view->bitmapImageRepForCachingDisplayInRect(row.rect);
    // The rows have no names, so the size is printed to identify a failing one. A mismatch ends
    // the test here, before an absent representation could be read below.
    ASSERT_EQ(representation.has_value(), row.made) << row.rect.size.width << " x " << row.rect.size.height;
    if (!representation) continue;
    EXPECT_EQ(representation->kind, NSImageRep::Kind::bitmap);
    // The size keeps the fractions that were asked for, such as 0.5 by 2.2, and only the pixel
    // counts are whole.
    EXPECT_EQ(representation->size, row.rect.size);
    EXPECT_EQ(representation->pixelsWide, row.wide);
    EXPECT_EQ(representation->pixelsHigh, row.high);
  }

  std::vector<std::string> calls;
  auto root = std::make_shared<RecordingView>(CGRect{{0, 0}, {300, 200}});
  // The log has to be attached before the view is marked and displayed, because its callbacks
  // write to it unchecked.
  root->calls = &calls;
  root->name = "root";
  root->setWantsLayer(true);
  root->setNeedsDisplay(true);
  auto representation = root->bitmapImageRepForCachingDisplayInRect(root->bounds());
  ASSERT_TRUE(representation);
  // The view is in no window and the loop is not polled, so the updateLayer entry can only come
  // from this call. It handles the pending display mark itself before it captures.
  root->cacheDisplayInRect(root->bounds(), *representation);
  EXPECT_EQ(calls, std::vector<std::string>{"updateLayer root"});
  EXPECT_EQ(representation->cachedRect, root->bounds());

  auto image = std::make_shared<NSImage>(Foundation::CGSize{300, 200});
  image->addRepresentation(*representation);
  auto shown = NSImageView::withImage(image);
  // The image view takes its frame from the image's size, at the origin.
  EXPECT_EQ(shown->frame(), (CGRect{{0, 0}, {300, 200}}));
  EXPECT_EQ(shown->image(), image);
  EXPECT_EQ(shown->imageScaling(), NSImageScaling::scaleProportionallyDown);
}

TEST_F(NSViewTest, PassesRunOnTheMainLoopsTurnParentsFirstOnlyInWindows) {
  std::vector<std::string> calls;
  auto window = std::make_shared<NSWindow>(CGRect{{0, 0}, {400, 300}});
  auto root = std::make_shared<RecordingView>(CGRect{{0, 0}, {400, 300}});
  root->calls = &calls;
  root->name = "root";
  root->setWantsLayer(true);
  auto child = std::make_shared<RecordingView>();
  child->calls = &calls;
  child->name = "child";
  child->setWantsLayer(true);
  root->addSubview(child);
  window->setContentView(root);
  // The child joined root before root had a window, so that step logged nothing. Setting the
  // content view then tells the whole subtree, parent first.
  EXPECT_EQ(calls, (std::vector<std::string>{"willMoveIn root", "willMoveIn child"}));
  calls.clear();

  // The child is marked for display before its parent, so the parent-first order expected below
  // cannot be just the order of marking.
  child->setNeedsDisplay(true);
  root->setNeedsDisplay(true);
  root->setNeedsLayout(true);
  child->setNeedsLayout(true);
  // Marking only records what is due. The passes wait for the loop's turn.
  EXPECT_TRUE(calls.empty());
  loop_.poll();
  // Layout is finished for both views before either one updates its layer, so display sees final
  // frames.
  EXPECT_EQ(calls, (std::vector<std::string>{"layout root", "layout child", "updateLayer root", "updateLayer child"}));
  EXPECT_FALSE(child->needsDisplay());

  // Out of the window, marks wait until the view is in one again.
  calls.clear();
  // Replacing the content view takes root and child out of the window. The second clear drops
  // whatever the move logged, so that the last check sees only passes.
  window->setContentView(std::make_shared<NSView>());
  calls.clear();
  root->setNeedsDisplay(true);
  loop_.poll();
  EXPECT_TRUE(calls.empty());
}

TEST_F(NSViewTest, AWindowsContentViewFollowsItsFrameAndChainsToIt) {
  auto window = std::make_shared<NSWindow>(CGRect{{50, 60}, {400, 300}});
  auto controller = std::make_shared<NSViewController>();
  // Assigning the controller is enough to load its view, which becomes the window's content view.
  window->setContentViewController(controller);
  auto content = window->contentView();
  ASSERT_TRUE(controller->isViewLoaded());
  EXPECT_EQ(content, controller->view());
  EXPECT_EQ(content->window(), window);
  // The content view takes the window's size but not its position: the origin is zero, although
  // the window sits at (50, 60).
  EXPECT_EQ(content->frame(), (CGRect{{0, 0}, {400, 300}}));
  EXPECT_EQ(content->nextResponder(), window);
  auto sub = std::make_shared<NSView>(CGRect{{0, 0}, {400, 300}});
  sub->setAutoresizingMask(NSAutoresizingMaskOptions::widthSizable() | NSAutoresizingMaskOptions::heightSizable());
  content->addSubview(sub);
  EXPECT_EQ(sub->window(), window);
  // The window grows by 100 by 20. The content view follows the window, and the subview follows
  // the content view because both of its dimensions are flexible.
  window->setFrame({{50, 60}, {500, 320}});
  EXPECT_EQ(content->frame(), (CGRect{{0, 0}, {500, 320}}));
  EXPECT_EQ(sub->frame(), (CGRect{{0, 0}, {500, 320}}));
}

TEST_F(NSViewTest, TheMinimumYMarginIsTheVisualBottomAlsoInAFlippedSuperview) {
  // A child with only a flexible bottom margin keeps its distance to the
  // top as its parent grows, flipped or not.
  struct Case {
    const char* name;
    std::shared_ptr<NSView> parent;
    // In the flipped parent y is itself the distance to the top, so 20 stays 20. In the other one
    // the child's top is at 20 + 30 = 50, which is 50 below the parent's top at 100. With the
    // parent 160 tall that distance needs y = 160 - 50 - 30 = 80.
    CGFloat grownY;  // the child's y once the parent is 60 taller
  };
  const Case cases[] = {
      {"flipped", std::make_shared<FlippedView>(CGRect{{0, 0}, {200, 100}}), 20},
      {"not flipped", std::make_shared<NSView>(CGRect{{0, 0}, {200, 100}}), 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = std::make_shared<NSView>(CGRect{{10, 20}, {50, 30}});
    child->setAutoresizingMask(NSAutoresizingMaskOptions::minYMargin());
    c.parent->addSubview(child);
    // Only the height changes, from 100 to 160, so x and the child's size must come through
    // untouched.
    c.parent->setFrame({{0, 0}, {200, 160}});
    EXPECT_EQ(child->frame().origin.y, c.grownY);
    EXPECT_EQ(child->frame(), (CGRect{{10, c.grownY}, {50, 30}}));
  }
}

TEST_F(NSViewTest, ActivationInstallsOnTheNearestCommonAncestor) {
  auto root = std::make_shared<NSView>();
  auto row = std::make_shared<NSView>();
  auto a = std::make_shared<NSView>();
  auto b = std::make_shared<NSView>();
  root->addSubview(row);
  row->addSubview(a);
  row->addSubview(b);
  auto guide = std::make_shared<NSLayoutGuide>();
  // The guide is no view itself. It counts as part of the view that owns it, so row is where its
  // constraints look for a common ancestor.
  row->addLayoutGuide(guide);

  // Reads as b's leading edge = a's trailing edge + 8, so b is the first item and a the second.
  auto gap = b->leadingAnchor().constraintEqualToAnchor(a->trailingAnchor(), 8);
  auto width = a->widthAnchor().constraintEqualToConstant(40);
  auto toGuide = guide->trailingAnchor().constraintEqualToAnchor(a->leadingAnchor());
  NSLayoutConstraint::activateConstraints({gap, width, toGuide});
  // The siblings a and b meet at row, so the search stops there and does not go on to root. A
  // constraint on a single view, like the width, is installed on that view itself.
  EXPECT_EQ(gap->installedView(), row);
  EXPECT_EQ(width->installedView(), a);
  EXPECT_EQ(toGuide->installedView(), row);
  EXPECT_EQ(gap->relation(), NSLayoutRelation::equal);
  EXPECT_EQ(gap->constant(), 8);
  EXPECT_TRUE(gap->firstItemIs(*b));
  EXPECT_EQ(gap->secondItem(), a);
  EXPECT_EQ(gap->secondAttribute(), NSLayoutAttribute::trailing);

  // Deactivating uninstalls the constraint from row. The width is not in row's list because it
  // lives on a.
  gap->setActive(false);
  EXPECT_EQ(row->constraints(), (std::vector<std::shared_ptr<NSLayoutConstraint>>{toGuide}));
  // A view that leaves takes the constraints that name it with it.
  a->removeFromSuperview();
  // Of row's constraints only toGuide was left, and it names a, so it goes inactive. The width
  // needs nothing outside a and stays active.
  EXPECT_TRUE(row->constraints().empty());
  EXPECT_FALSE(toGuide->isActive());
  EXPECT_TRUE(width->isActive());
}

TEST_F(NSViewTest, ActivatingConstraintsOfSeparateTreesRaises) {
  auto a = std::make_shared<NSView>();
  auto b = std::make_shared<NSView>();
  auto constraint = a->topAnchor().constraintEqualToAnchor(b->topAnchor());
  // The two views have no ancestor in common, so there is no view to hold the constraint.
  // Activation raises, and the failed attempt must not leave it marked active.
  EXPECT_THROW(constraint->setActive(true), Foundation::NSException);
  EXPECT_FALSE(constraint->isActive());
}

TEST_F(NSViewTest, AnAnimationGroupOfAQuarterSecondCompletesAt250Milliseconds) {
  int completions = 0;
  // The group contains no animation, so its completion is timed by its duration alone.
  NSAnimationContext::runAnimationGroup([](NSAnimationContext& context) { context.setDuration(0.25); },
                                        [&completions] { ++completions; });
  timer_->advance(milliseconds(249));
  EXPECT_EQ(completions, 0);
  timer_->advance(milliseconds(1));
  EXPECT_EQ(completions, 1);
  // A group with a completion handler leaves one entry of its own in the timer's log. The
  // completion time is on the manual clock: 249 + 1 = 250 milliseconds.
  ASSERT_EQ(timer_->log().size(), 1U);
  EXPECT_EQ(timer_->log()[0].record.kind, "NSAnimationContext");
  EXPECT_EQ(timer_->log()[0].completedAt, milliseconds(250));
}

TEST_F(NSViewTest, ALayerBackedViewAnimatesOnlyWhereTheGroupAllowsIt) {
  auto view = std::make_shared<NSView>(CGRect{{0, 0}, {100, 100}});
  view->setWantsLayer(true);
  // The name is what identifies this layer in the animation records checked below.
  view->layer()->setName("view");
  view->layer()->setOpacity(0.5F);
  EXPECT_TRUE(view->layer()->animationKeys().empty());

  // A duration alone does not make a plain layer change animate. The opacity becomes 0.1 at once,
  // which is also the starting value for the next group.
  NSAnimationContext::runAnimationGroup([&view](NSAnimationContext& context) {
    context.setDuration(0.4);
    view->layer()->setOpacity(0.1F);
  });
  EXPECT_TRUE(view->layer()->animationKeys().empty());

  NSAnimationContext::runAnimationGroup([&view](NSAnimationContext& context) {
    context.setDuration(0.4);
    context.setAllowsImplicitAnimation(true);
    view->layer()->setOpacity(0.9F);
  });
  // One entry after two groups: the first left none, and a group without a completion handler is
  // not logged itself.
  ASSERT_EQ(timer_->log().size(), 1U);
  EXPECT_EQ(timer_->log()[0].record, (QuartzCore::AnimationRecord{"CABasicAnimation", "opacity", "view", 0.4}));
  timer_->advance(milliseconds(200));
  // Halfway through 0.4 seconds the presentation layer is midway between 0.1 and 0.9, at 0.5. The
  // layer itself already holds the target value.
  EXPECT_NEAR(view->layer()->presentation()->opacity(), 0.5, 1e-6);

  // The animator animates without the implicit switch.
  NSAnimationContext::runAnimationGroup([&view](NSAnimationContext& context) {
    context.setDuration(0.3);
    view->animator().setAlphaValue(0);
  });
  // The view reports its final value straight away, without the clock being advanced.
  EXPECT_EQ(view->alphaValue(), 0);
  EXPECT_EQ(timer_->log().back().record, (QuartzCore::AnimationRecord{"CABasicAnimation", "opacity", "view", 0.3}));
}

TEST_F(NSViewTest, AVisualEffectViewIsLayerBackedWithABackdropLayer) {
  auto effect = std::make_shared<NSVisualEffectView>();
  // The test never asks for a layer, so the view must have set one up itself.
  ASSERT_NE(effect->layer(), nullptr);
  ASSERT_EQ(effect->layer()->sublayers().size(), 1U);
  EXPECT_EQ(effect->layer()->sublayers()[0]->name(), "backdrop");
}

TEST_F(NSViewTest, TrackingAreasAreKeptUntilRemoved) {
  auto view = std::make_shared<NSView>();
  // The rectangle can be empty because inVisibleRect makes the area follow the view's visible
  // part.
  auto area = std::make_shared<NSTrackingArea>(
      CGRect{},
      NSTrackingAreaOptions::mouseEnteredAndExited() | NSTrackingAreaOptions::mouseMoved() |
          NSTrackingAreaOptions::activeAlways() | NSTrackingAreaOptions::inVisibleRect(),
      view);
  view->addTrackingArea(area);
  // The four options combine by bitwise or: 1 + 2 + 128 + 512 = 643.
  EXPECT_EQ(area->options().rawValue, 643U);
  EXPECT_EQ(area->owner(), view);
  EXPECT_EQ(view->trackingAreas().size(), 1U);
  view->removeTrackingArea(area);
  EXPECT_TRUE(view->trackingAreas().empty());
}

// Builds its own view and counts the loading steps. loadView has to hand over a view through
// setView, and it leaves calling viewDidLoad to the base class.
class CountingController : public NSViewController {
 public:
  int loads = 0;
  int didLoads = 0;
  void loadView() override {
    ++loads;
    setView(std::make_shared<FlippedView>(CGRect{{0, 0}, {10, 10}}));
  }
  void viewDidLoad() override { ++didLoads; }
};

TEST_F(NSViewTest, AViewControllerLoadsOnceAndKeepsItsChildren) {
  auto parent = std::make_shared<CountingController>();
  // Creating a controller loads nothing. The first call of view() runs loadView and then
  // viewDidLoad, and later calls return the same view without raising either count.
  EXPECT_FALSE(parent->isViewLoaded());
  auto view = parent->view();
  EXPECT_TRUE(view->isFlipped());
  EXPECT_EQ(parent->view(), view);
  EXPECT_EQ(parent->loads, 1);
  EXPECT_EQ(parent->didLoads, 1);

  auto child = std::make_shared<NSViewController>();
  auto other = std::make_shared<NSViewController>();
  parent->addChildViewController(child);
  EXPECT_EQ(child->parentViewController(), parent);
  // A child added elsewhere leaves its first parent.
  other->addChildViewController(child);
  EXPECT_TRUE(parent->childViewControllers().empty());
  EXPECT_EQ(child->parentViewController(), other);
  child->removeFromParentViewController();
  EXPECT_TRUE(other->childViewControllers().empty());
  EXPECT_EQ(child->parentViewController(), nullptr);
}

TEST_F(NSViewTest, APositionedSubviewGoesBelowItsNeighbourAndItsLayerFollows) {
  auto root = std::make_shared<NSView>();
  root->setWantsLayer(true);
  auto a = std::make_shared<NSView>();
  a->setWantsLayer(true);
  auto b = std::make_shared<NSView>();
  b->setWantsLayer(true);
  root->addSubview(a);
  // b is added last but goes directly behind a, so it comes first in the back-to-front list.
  root->addSubview(b, NSWindowOrderingMode::below, a.get());
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<NSView>>{b, a}));
  // Adding a layer-backed view to a layer-backed parent also attaches its layer to the parent's
  // layer, wherever in the order the view is placed.
  EXPECT_EQ(a->layer()->superlayer(), root->layer());
  EXPECT_EQ(b->layer()->superlayer(), root->layer());
  // Without a neighbour, below means at the bottom.
  auto c = std::make_shared<NSView>();
  root->addSubview(c, NSWindowOrderingMode::below, nullptr);
  EXPECT_EQ(root->subviews().front(), c);
}

}  // namespace
