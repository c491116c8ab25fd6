/*
 * Tests the action panel in two layers. The first tests call its parsing, frame, scale-anchor,
 * transform and radius functions directly, most with tables of values; the fixture tests drive an
 * opened panel through page messages and read back its frame, layer animations and state flags. A
 * panel opens transparent, its first resizeWindow message places it and starts the open animation,
 * and animateOut, bounce or cancelAnimateOut then replace or remove what runs on the content
 * layer. openPanel has to set view_ before a message is posted, and runFor lets the animations
 * advance.
 */
#include "TolvaneDesktopApp/PortalWindows/ActionPanelWindow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSImageView.hpp"
#include "AppKit/NSThemeFrame.hpp"
#include "PortalWindowControllerTestSupport.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindowController.hpp"
#include "TolvaneMacOSUI/NSColor+Dynamic.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Foundation::CGPoint;
using Foundation::CGRect;
using Foundation::CGSize;
using PortalWindows::actionPanelCornerRadius;
using PortalWindows::ActionPanelWindow;
using QuartzCore::CAAnimationGroup;
using QuartzCore::CABasicAnimation;
using QuartzCore::CATransform3D;
using QuartzCore::CATransform3DIdentity;
using PanelConfiguration = ActionPanelWindow::Configuration;

constexpr const char* kPanelCallback = "window.onAnimateOutComplete?.();";

// The query items of `query` ("a=1&b" gives a value-less "b").
std::vector<Foundation::URLQueryItem> actionPanelItems(const std::string& query) {
  std::vector<Foundation::URLQueryItem> items;
  std::size_t start = 0;
  // The bound is inclusive, so an empty query, or one ending in an ampersand, still yields a last
  // item with an empty name. At the last part end is query.size() and start becomes one more,
  // which ends the loop: for "a=1&b", of size 5, start runs 0, 4, 6.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    auto part = query.substr(start, end - start);
    auto equals = part.find('=');
    if (equals == std::string::npos) {
      items.push_back({part, std::nullopt});
    } else {
      // Splits at the first equals sign, so later ones stay in the value. Percent escapes are not
      // decoded here, which is why the row with %20400 hands exactly that text to the parser.
      items.push_back({part.substr(0, equals), part.substr(equals + 1)});
    }
    start = end + 1;
  }
  return items;
}

// The child animation of `group` on `keyPath`.
std::shared_ptr<CABasicAnimation> childOn(const std::shared_ptr<QuartzCore::CAAnimation>& group,
                                          const std::string& keyPath) {
  // Something that is not a group gives null just as a missing key path does, and with two
  // children on one key path the first is returned.
  auto typed = std::dynamic_pointer_cast<CAAnimationGroup>(group);
  if (!typed) return nullptr;
  for (const auto& child : typed->animations()) {
    auto basic = std::dynamic_pointer_cast<CABasicAnimation>(child);
    if (basic && basic->keyPath() == keyPath) return basic;
  }
  return nullptr;
}

TEST(ActionPanelConfigurationTest, TheConfigurationNeedsEveryItemTheFirstOfEachNameDecides) {
  const std::string rect = "referenceX=400&referenceY=270&referenceWidth=80&referenceHeight=30";
  struct Row {
    std::string query;
    bool made;
    PanelConfiguration::Side side = PanelConfiguration::Side::bottom;
    PanelConfiguration::Align align = PanelConfiguration::Align::start;
  };
  // The row with duplicates names no expected side or align, so the defaults bottom and start
  // apply: the later top, end and oops have to be ignored. The last row is the reverse, a bad
  // first referenceX that the good 400 after it does not rescue. Values are matched whole and with
  // their case, so Top, 270pt and a leading space are refused.
  const Row rows[] = {
      {rect + "&side=top&align=end", true, PanelConfiguration::Side::top, PanelConfiguration::Align::end},
      {rect + "&side=bottom&align=center", true, PanelConfiguration::Side::bottom, PanelConfiguration::Align::center},
      {rect + "&side=bottom&align=start&side=top&align=end&referenceX=oops", true},
      {rect + "&side=top", false},
      {rect + "&align=end", false},
      {rect + "&side=Top&align=end", false},
      {rect + "&side=top&align=middle", false},
      {rect + "&side&align=end", false},
      {"referenceX=%20400&referenceY=270&referenceWidth=80&referenceHeight=30&side=top&align=end", false},
      {"referenceX= 400&referenceY=270&referenceWidth=80&referenceHeight=30&side=top&align=end", false},
      {"referenceX=400&referenceY=270pt&referenceWidth=80&referenceHeight=30&side=top&align=end", false},
      {"referenceX=400&referenceY=270&referenceWidth=80&side=top&align=end", false},
      {"referenceX=400&referenceY=270&referenceWidth=80&referenceHeight&side=top&align=end", false},
      {"referenceX=oops&referenceX=400&referenceY=270&referenceWidth=80&referenceHeight=30&side=top&align=end", false},
  };
  for (const auto& row : rows) {
    auto configuration = PanelConfiguration::fromQueryItems(actionPanelItems(row.query));
    ASSERT_EQ(configuration.has_value(), row.made) << row.query;
    if (!configuration) continue;
    EXPECT_EQ(configuration->referenceRect, (CGRect{{400, 270}, {80, 30}})) << row.query;
    EXPECT_EQ(configuration->side, row.side) << row.query;
    EXPECT_EQ(configuration->align, row.align) << row.query;
  }
}

TEST(ActionPanelConfigurationTest, TheFrameIsThePanelBesideTheAnchorWithItsMarginsAndIsNotClamped) {
  struct Row {
    PanelConfiguration::Side side;
    PanelConfiguration::Align align;
    CGSize size;
    CGRect anchor;
    CGRect expected;
  };
  using Side = PanelConfiguration::Side;
  using Align = PanelConfiguration::Align;
  // The frame is the content plus 55 points on each side, so 300 × 200 becomes 410 × 310. For top
  // and end the content's right edge meets the anchor's at 580 and its bottom meets the anchor's
  // top at 430: x = 580 − 300 − 55 = 225, y = 430 − 55 = 375. The last row lies far off any usual
  // screen and is expected unchanged.
  const Row rows[] = {
      {Side::top, Align::end, {300, 200}, {{500, 400}, {80, 30}}, {{225, 375}, {410, 310}}},
      {Side::bottom, Align::start, {300, 200}, {{500, 400}, {80, 30}}, {{445, 145}, {410, 310}}},
      {Side::bottom, Align::center, {300, 200}, {{500, 400}, {80, 30}}, {{335, 145}, {410, 310}}},
      {Side::top, Align::start, {100, 50}, {{-900, 5000}, {10, 10}}, {{-955, 4955}, {210, 160}}},
  };
  for (const auto& row : rows) {
    PanelConfiguration configuration;
    configuration.side = row.side;
    configuration.align = row.align;
    EXPECT_EQ(ActionPanelWindow::frameForContentSize(row.size, row.anchor, configuration), row.expected)
        << PanelConfiguration::rawValue(row.side) << "/" << PanelConfiguration::rawValue(row.align);
  }
}

TEST(ActionPanelConfigurationTest, TheScaleAnchorIsTheMarginFromThePanelsEdgeNearestTheControl) {
  using Side = PanelConfiguration::Side;
  using Align = PanelConfiguration::Align;
  struct Row {
    Side side;
    Align align;
    bool flipped;
    CGSize size;
    CGPoint expected;
  };
  // The anchor is a fraction of the layer: 55 / 440 = 0.125 and 55 / 220 = 0.25. Align end mirrors
  // x to 0.875, centre is 0.5, and the flipped flag mirrors y, turning 0.25 into 0.75. The
  // fraction is capped at one half, so 55 / 80 gives 0.5 and the anchor cannot cross the middle.
  const Row rows[] = {
      {Side::bottom, Align::start, false, {440, 220}, {0.125, 0.25}},
      {Side::bottom, Align::start, true, {440, 220}, {0.125, 0.75}},
      {Side::top, Align::end, false, {440, 220}, {0.875, 0.75}},
      {Side::top, Align::center, true, {440, 220}, {0.5, 0.25}},
      // Margins wider than half the layer, and layers too small to divide by.
      {Side::bottom, Align::end, false, {80, 1}, {0.5, 0.5}},
      {Side::bottom, Align::start, false, {0.5, 0}, {0.5, 0.5}},
  };
  for (const auto& row : rows) {
    PanelConfiguration configuration;
    configuration.side = row.side;
    configuration.align = row.align;
    EXPECT_EQ(ActionPanelWindow::scaleAnchorPoint(row.size, configuration, row.flipped), row.expected)
        << PanelConfiguration::rawValue(row.side) << "/" << PanelConfiguration::rawValue(row.align) << " "
        << row.flipped;
  }
  // The anchor stays put while the rest scales about it (the layer's centre
  // is the transform's origin).
  auto scaled = ActionPanelWindow::scaledTransform(0.97, {440, 220}, {0.125, 0.25});
  // The same anchor measured from the layer's centre: (0.125 − 0.5) × 440 = −165 and (0.25 − 0.5)
  // × 220 = −55. A tolerance is used because the scale and the shift that undoes it are rounded
  // separately.
  auto fixed = QuartzCore::CATransform3DApplyToPoint(scaled, {-165, -55});
  EXPECT_NEAR(fixed.x, -165, 1e-9);
  EXPECT_NEAR(fixed.y, -55, 1e-9);
  // With no width there is nothing to measure the shift against, so the result is the plain scale
  // about the centre, without a translation in either direction.
  EXPECT_EQ(ActionPanelWindow::scaledTransform(0.97, {0, 220}, {0.125, 0.25}),
            QuartzCore::CATransform3DMakeScale(0.97, 0.97, 1));
}

TEST(ActionPanelConfigurationTest, TheRadiusIsSixUnderAnEmulatedWindowsElseEighteen) {
  EXPECT_EQ(actionPanelCornerRadius(std::nullopt), 18);
  EXPECT_EQ(actionPanelCornerRadius(EmulatedOS::macOS(15)), 18);
  EXPECT_EQ(actionPanelCornerRadius(EmulatedOS::windows(11)), 6);
}

class ActionPanelWindowTests : public PortalWindowControllerFixture {
 protected:
  // The opener asks for an action panel with `items` after "feature" and
  // "id"; its web view, or none.
  std::shared_ptr<WebKit::WKWebView> request(const std::string& items) {
    return open("about:blank?feature=action-panel&id=actions&" + items);
  }
  // A panel against the screen rectangle (500, 400, 80, 30): the opener's
  // window is at (100, 100), 800 × 600, and the web view is flipped.
  std::shared_ptr<ActionPanelWindow> openPanel(const std::string& placement = "side=top&align=end") {
    // The page's rectangle is turned into screen coordinates: x = 100 + 400 = 500, and because the
    // web view counts downwards, y = 100 + 600 − 270 − 30 = 400. The tests' expected frames rest
    // on these numbers.
    view_ = request("referenceX=400&referenceY=270&referenceWidth=80&referenceHeight=30&" + placement);
    if (!view_) return nullptr;
    return onMain([&] { return std::dynamic_pointer_cast<ActionPanelWindow>(view_->window()); });
  }
  void post(const std::string& name, WebKit::ScriptValue body = WebKit::ScriptValue::Dictionary{}) {
    // The qualification is needed: this post hides the base class's function of the same name, so
    // an unqualified call would look no further than this two-argument one.
    PortalWindowControllerFixture::post(view_, name, std::move(body));
  }
  void resizeTo(double width, double height) {
    post("resizeWindow", WebKit::ScriptValue::Dictionary{{"width", CoreFoundation::Number{width}},
                                                         {"height", CoreFoundation::Number{height}}});
  }
  CGRect frameOf(AppKit::NSWindow& window) {
    return onMain([&] { return window.frame(); });
  }
  std::shared_ptr<QuartzCore::CALayer> shownLayer(ActionPanelWindow& panel) {
    // Animations change the presentation layer and leave the model layer's own values alone, so
    // what is on screen at this moment has to be read from here.
    return onMain([&] { return panel.contentLayer()->presentation(); });
  }
  std::vector<std::string> keys(ActionPanelWindow& panel) {
    return onMain([&] { return panel.contentLayer()->animationKeys(); });
  }
  std::size_t overlays() {
    return onMain([&] {
      std::size_t count = 0;
      for (const auto& view : view_->superview()->subviews()) {
        // Counts image views among the web view's siblings, so a second snapshot laid over the
        // first would show up even though the panel reports just one overlay view.
        count += std::dynamic_pointer_cast<AppKit::NSImageView>(view) ? 1 : 0;
      }
      return count;
    });
  }

  std::shared_ptr<WebKit::WKWebView> view_;
};

TEST_F(ActionPanelWindowTests, AReferenceThatDoesNotReadMakesNoWindowAndAGoodOneAChildPanelOfTheOpener) {
  const char* refused[] = {
      "referenceX=%20400&referenceY=270&referenceWidth=80&referenceHeight=30&side=top&align=end",
      "referenceX=400px&referenceY=270&referenceWidth=80&referenceHeight=30&side=top&align=end",
      "referenceX=400&referenceY=270&referenceWidth=80&referenceHeight=30&side=top&align=right",
  };
  // A refused request must leave nothing behind: it returns no web view, and the controller's set
  // is checked to be empty before the good request is made.
  for (const auto* items : refused) EXPECT_EQ(request(items), nullptr) << items;
  EXPECT_TRUE(controller_->portalWindows().empty());

  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // An ASSERT inside the lambda leaves the lambda and not the test, so the pointer checks in here
  // guard just the lines that follow them in the same block.
  onMain([&] {
    EXPECT_EQ(panel->parentWindow(), host_);
    EXPECT_EQ(controller_->portalWindows().count(panel), 1U);
    EXPECT_TRUE(panel->isVisible());
    // On screen and yet transparent: the window exists before its page has given a size, and
    // becomes opaque when the open animation starts.
    EXPECT_EQ(panel->alphaValue(), 0);
    EXPECT_EQ(panel->level(), AppKit::NSModalPanelWindowLevel);
    EXPECT_FALSE(panel->hasShadow());
    EXPECT_TRUE(panel->canBecomeKeyWindow());
    EXPECT_TRUE(AppKit::NSWindowPrivateState::sharesParentFirstResponder(*panel));
    EXPECT_EQ(panel->webView(), view_);
    auto radius = *panel->cornerRadius();
    EXPECT_EQ(radius, actionPanelCornerRadius(EmulatedOS::current()));
    EXPECT_EQ(panel->containerViewController()->glassEffectView()->cornerRadius(), radius);
    ASSERT_NE(view_->layer(), nullptr);
    EXPECT_EQ(view_->layer()->cornerRadius(), radius);
    EXPECT_TRUE(view_->layer()->masksToBounds());
    const auto& shadow = panel->contentView()->shadow();
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->shadowColor, MacOSUI::NSColor::viewShadowTint());
    EXPECT_EQ(shadow->shadowOffset, (CGSize{0, 5}));
    EXPECT_EQ(shadow->shadowBlurRadius, 5);
    ASSERT_NE(panel->contentLayer(), nullptr);
  });
}

TEST_F(ActionPanelWindowTests, ThePageSizePlacesThePanelAboveTheControlsScreenRectangleWithItsMargins) {
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  resizeTo(300, 200);
  EXPECT_EQ(frameOf(*panel), (CGRect{{225, 375}, {410, 310}}));
  onMain([&] {
    // The page's view fills the panel inside the margins.
    EXPECT_EQ(view_->frame(), (CGRect{{55, 55}, {300, 200}}));
    EXPECT_EQ(panel->resizeOverlayView(), nullptr);
  });
}

TEST_F(ActionPanelWindowTests, LaterSizesWaitBehindOneSnapshotAndOnlyTheLastFrameIsApplied) {
  auto panel = openPanel("side=bottom&align=start");
  ASSERT_NE(panel, nullptr);
  resizeTo(300, 200);
  auto first = frameOf(*panel);
  // The page is held only after the first size has been applied, so the sizes that follow find a
  // placed panel with something to snapshot.
  onMain([&] { pageOf(*view_)->holdPresentationUpdates = true; });
  resizeTo(320, 240);
  EXPECT_EQ(overlays(), 1U);
  resizeTo(340, 260);
  EXPECT_EQ(overlays(), 1U);
  onMain([&] {
    EXPECT_EQ(panel->frame(), first);
    ASSERT_NE(panel->resizeOverlayView(), nullptr);
    EXPECT_EQ(view_->alphaValue(), 0);
    EXPECT_EQ(panel->resizeOverlayView()->frame(), view_->frame());
    EXPECT_EQ(panel->resizeOverlayView()->imageScaling(), AppKit::NSImageScaling::scaleNone);
  });
  // The page never draws: the wait ends after 35 ms.
  runFor(34ms);
  // 34 ms and then 2 more bracket the 35 ms limit: the old frame must still stand before it and
  // the new one after it. A longer first wait would no longer show that the panel waits at all.
  EXPECT_EQ(frameOf(*panel), first);
  runFor(2ms);
  // The size in between, 320 × 240, is dropped. For 340 × 260 below the control the frame is x =
  // 500 − 55 = 445, y = 400 − 260 − 55 = 85, 450 wide and 370 high.
  EXPECT_EQ(frameOf(*panel),
            (ActionPanelWindow::frameForContentSize({340, 260}, {{500, 400}, {80, 30}}, panel->configuration())));
  EXPECT_EQ(overlays(), 0U);
  onMain([&] {
    EXPECT_EQ(panel->resizeOverlayView(), nullptr);
    EXPECT_EQ(view_->alphaValue(), 1);
  });
}

TEST_F(ActionPanelWindowTests, TheOpenScalesInFromAlmostFullSizeAndACloseDuringItStartsFromWhatShows) {
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  resizeTo(300, 200);
  onMain([&] {
    EXPECT_EQ(panel->alphaValue(), 1);
    auto open = panel->contentLayer()->animationForKey(ActionPanelWindow::kOpenAnimationKey);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->duration(), 0.25);
    // Filling forwards without removal keeps the finished animation on the layer. Other tests rely
    // on this when they still find the open key a second after the start, so the key's presence
    // does not mean that the animation is running; isAnimatingIn tells that.
    EXPECT_EQ(open->fillMode(), "forwards");
    EXPECT_FALSE(open->isRemovedOnCompletion());
    EXPECT_EQ(open->delegate(), panel->animateInDelegate());
    auto opacity = childOn(open, "opacity");
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(std::get<double>(opacity->fromValue()), 0.6);
    ASSERT_TRUE(opacity->timingFunction());
    EXPECT_EQ(opacity->timingFunction()->controlPoints(), (std::array<float, 4>{0.3F, 0.7F, 0.0F, 1.26F}));
    auto transform = childOn(open, "transform");
    ASSERT_NE(transform, nullptr);
    auto size = panel->contentLayer()->bounds().size;
    // The scale is taken about the point near the control and depends on the layer's size, so the
    // size is read from the layer itself, after the resize has been applied.
    EXPECT_EQ(std::get<CATransform3D>(transform->fromValue()),
              ActionPanelWindow::scaledTransform(
                  0.97, size, ActionPanelWindow::scaleAnchorPoint(size, panel->configuration(), false)));
    EXPECT_TRUE(panel->isAnimatingIn());
  });

  runFor(100ms);
  // Read directly before the close is requested, with no runFor in between, because the close's
  // starting values are compared with these exactly. At 100 of 250 ms the opacity curve, whose
  // second control point lies above 1, stands near 1.03 and has already passed its end.
  auto shown = shownLayer(*panel);
  EXPECT_NE(shown->transform(), CATransform3DIdentity);
  EXPECT_NE(shown->opacity(), 1.0F);
  post("animateOut");
  onMain([&] {
    // An interrupted open counts as done: stopping it clears isAnimatingIn and sets hasAnimatedIn.
    // The full comparison of the key list further down proves that the open was removed and does
    // not run on beneath the close.
    EXPECT_FALSE(panel->isAnimatingIn());
    EXPECT_TRUE(panel->hasAnimatedIn());
    EXPECT_TRUE(panel->isAnimatingOut());
    auto close = panel->contentLayer()->animationForKey(ActionPanelWindow::kCloseAnimationKey);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(panel->contentLayer()->animationKeys(), std::vector<std::string>{ActionPanelWindow::kCloseAnimationKey});
    EXPECT_EQ(close->duration(), 0.15);
    EXPECT_EQ(std::get<CATransform3D>(childOn(close, "transform")->fromValue()), shown->transform());
    EXPECT_EQ(std::get<double>(childOn(close, "opacity")->fromValue()), static_cast<double>(shown->opacity()));
    EXPECT_EQ(std::get<double>(childOn(close, "opacity")->toValue()), 0.0);
  });

  runFor(200ms);
  // 200 ms covers the close's 150 ms. Only a close that ran to its end calls the page, and it also
  // clears hasAnimatedIn, so the panel can animate in again at a later size.
  EXPECT_EQ(evaluations(*view_, kPanelCallback), 1U);
  onMain([&] {
    EXPECT_FALSE(panel->isAnimatingOut());
    EXPECT_FALSE(panel->hasAnimatedIn());
    // Transparent but still on screen.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->contentLayer()->presentation()->opacity(), 0.0F);
  });
}

TEST_F(ActionPanelWindowTests, AnOpenWaitingForThePagesPresentationDoesNotStartAfterALaterClose) {
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // Holding the page's presentation before the first size keeps the open pending, so the close
  // arrives before any open animation exists.
  onMain([&] { pageOf(*view_)->holdPresentationUpdates = true; });
  resizeTo(300, 200);
  post("animateOut");
  runFor(1s);
  onMain([&] {
    // After a second the held open would long have started. The close alone on the layer and an
    // alpha still at 0 show that the later close cancelled it, while the page is still told once
    // that the close ended.
    EXPECT_EQ(panel->contentLayer()->animationKeys(), std::vector<std::string>{ActionPanelWindow::kCloseAnimationKey});
    EXPECT_EQ(panel->alphaValue(), 0);
    EXPECT_FALSE(panel->hasAnimatedIn());
  });
  EXPECT_EQ(evaluations(*view_, kPanelCallback), 1U);
}

TEST_F(ActionPanelWindowTests, BounceRemovesTheOpenAndTheCloseTheirDelegatesHearingTheStopAndPulsesAboutTheCentre) {
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  resizeTo(300, 200);
  runFor(50ms);
  post("bounce");
  onMain([&] {
    EXPECT_FALSE(panel->isAnimatingIn());
    // The flags change through the removed animation's delegate: an open that is stopped early
    // still ends as having animated in, here after 50 of its 250 ms.
    EXPECT_TRUE(panel->hasAnimatedIn());
    EXPECT_EQ(panel->contentLayer()->animationKeys(), std::vector<std::string>{ActionPanelWindow::kBounceAnimationKey});
    auto pulse = std::dynamic_pointer_cast<QuartzCore::CAKeyframeAnimation>(
        panel->contentLayer()->animationForKey(ActionPanelWindow::kBounceAnimationKey));
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->duration(), 0.28);
    // The pulse is smallest at 0.4 × 0.28 = 0.112 s and back at full size at the end. Three values
    // make two segments, hence the two timing functions checked below.
    EXPECT_EQ(pulse->keyTimes(), (std::vector<double>{0, 0.4, 1}));
    ASSERT_EQ(pulse->values().size(), 3U);
    EXPECT_EQ(std::get<CATransform3D>(pulse->values()[1]), QuartzCore::CATransform3DMakeScale(0.993, 0.993, 1));
    EXPECT_EQ(pulse->timingFunctions().size(), 2U);
    // The pulse lives in the animation alone. The layer's own transform stays the identity, so
    // nothing has to be restored once the pulse ends or is removed.
    EXPECT_EQ(panel->contentLayer()->transform(), CATransform3DIdentity);
  });

  post("animateOut");
  runFor(50ms);
  onMain([&] { EXPECT_TRUE(panel->isAnimatingOut()); });
  post("bounce");
  onMain([&] {
    // Stopping a close, unlike stopping an open, leaves hasAnimatedIn false, even though the panel
    // did not finish fading.
    EXPECT_FALSE(panel->isAnimatingOut());
    EXPECT_FALSE(panel->hasAnimatedIn());
  });
  runFor(1s);
  // A close stopped before its end tells the page nothing.
  EXPECT_EQ(evaluations(*view_, kPanelCallback), 0U);
  // Unlike the open and the close, the bounce is removed when it finishes, so the layer ends with
  // no animation at all.
  EXPECT_EQ(keys(*panel), std::vector<std::string>{});
}

TEST_F(ActionPanelWindowTests, CancellingTheCloseSnapsBackWithoutTellingThePageAndOutsideACloseChangesNothing) {
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  resizeTo(300, 200);
  runFor(1s);
  post("cancelAnimateOut");
  // No close is running, so the message must not touch the layer: the open that finished within
  // the second before is still attached and has to stay.
  EXPECT_EQ(keys(*panel), std::vector<std::string>{ActionPanelWindow::kOpenAnimationKey});

  post("animateOut");
  runFor(50ms);
  post("cancelAnimateOut");
  // Removing the close is enough to bring the panel back, because the layer's own transform and
  // opacity were at their full values throughout. The presentation read next shows them at once,
  // without an animation back.
  EXPECT_EQ(keys(*panel), std::vector<std::string>{});
  auto shown = shownLayer(*panel);
  EXPECT_EQ(shown->transform(), CATransform3DIdentity);
  EXPECT_EQ(shown->opacity(), 1.0F);
  runFor(1s);
  EXPECT_EQ(evaluations(*view_, kPanelCallback), 0U);
  // The stopped close reopened the way: the next size animates in again.
  resizeTo(300, 200);
  EXPECT_EQ(keys(*panel), std::vector<std::string>{ActionPanelWindow::kOpenAnimationKey});
}

TEST_F(ActionPanelWindowTests, AFailingPageCallbackClosesThePanelAndLogs) {
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  resizeTo(300, 200);
  runFor(1s);
  // Scripts are made to fail only after the open has finished, so the failure falls on the
  // callback at the end of the close.
  failScripts(*view_);
  post("animateOut");
  runFor(1s);
  onMain([&] {
    // After a successful callback the panel stays on screen, transparent, for the page to deal
    // with. A page that cannot be told would leave it there, so here it is closed, dropped from
    // the controller and detached from its parent.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(controller_->portalWindows().count(panel), 0U);
    EXPECT_EQ(panel->parentWindow(), nullptr);
  });
  EXPECT_EQ(logged("Error executing window.onAnimateOutComplete() for action panel").size(), 1U);
}

TEST_F(ActionPanelWindowTests, TheDelegatesHoldThePanelWeaklySoAReleasedPanelIgnoresLateCalls) {
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // These strong references keep the delegates alive beyond the panel, as an animation still in
  // progress could do.
  auto delegates = onMain([&] { return std::pair{panel->animateInDelegate(), panel->animateOutDelegate()}; });
  std::weak_ptr<ActionPanelWindow> weak = panel;
  onMain([&] { panel->close(); });
  panel.reset();
  // The fixture's own reference to the web view goes too, and runUntilIdle lets pending work
  // finish, before the weak pointer is tested. The calls below prove something only once the panel
  // is really gone.
  view_.reset();
  runUntilIdle();
  EXPECT_TRUE(weak.expired());
  onMain([&] {
    CABasicAnimation animation("opacity");
    delegates.first->animationDidStart(animation);
    delegates.first->animationDidStop(animation, true);
    delegates.second->animationDidStart(animation);
    delegates.second->animationDidStop(animation, true);
  });
  runUntilIdle();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tolvane::testing
