/*
 * Tests windows anchored to a rectangle of the opener's page, tooltips and info cards, from the
 * query to the final frame. The first tests cover the pure steps: reading a number from the query
 * items, building the configuration from them, and computing a frame that goes beside the
 * reference, flips to the other side if needed and is then clamped. The fixture tests run the same
 * path through opened windows, where the page's rectangle is first converted to the screen and cut
 * to its visible part. Frames here count y upwards, so the top side is the maximum y edge.
 */
#include "TolvaneDesktopApp/PortalWindows/AnchoredPortalWindow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSThemeFrame.hpp"
#include "PortalWindowControllerTestSupport.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalQueryItems.hpp"

namespace tolvane::testing {
namespace {

using CoreFoundation::Number;
using Foundation::CGRect;
using Foundation::CGRectEdge;
using Foundation::URLQueryItem;
using PortalWindows::AnchoredPortalWindow;
using PortalWindows::InfoCardWindow;
using PortalWindows::TooltipWindow;
using Configuration = AnchoredPortalWindow::AnchoredWindowConfiguration;
using Alignment = Configuration::Alignment;

TEST(PortalQueryItemsTests, aNumberIsTheFirstItemsWholeValueAsStrtodReadsItInTheCLocale) {
  struct Row {
    std::vector<URLQueryItem> items;
    std::optional<double> number;
  };
  // Hexadecimal, a sign and an exponent are accepted as strtod accepts them, but leading white
  // space, nan, inf and overflow, which strtod also takes, are refused. The whole value must be
  // used up: the three-character value with a zero byte after the 1 fails although a C string
  // would end there. Its literal is split so that the 2 is not read as part of the octal escape.
  const std::vector<Row> rows = {
      {{{"x", "12.5"}}, 12.5},
      {{{"x", "+3"}}, 3},
      {{{"x", "-4e2"}}, -400},
      {{{"x", "0x10"}}, 16},
      {{{"x", ".5"}}, 0.5},
      {{{"x", ""}}, std::nullopt},
      {{{"x", std::nullopt}}, std::nullopt},
      {{}, std::nullopt},
      {{{"X", "1"}}, std::nullopt},
      {{{"x", " 1"}}, std::nullopt},
      {{{"x", "\t1"}}, std::nullopt},
      {{{"x", "\v1"}}, std::nullopt},
      {{{"x", "1 "}}, std::nullopt},
      {{{"x", "1px"}}, std::nullopt},
      {{{"x", "1,5"}}, std::nullopt},
      {{{"x", std::string("1\0"
                          "2",
                          3)}},
       std::nullopt},
      {{{"x", "nan"}}, std::nullopt},
      {{{"x", "inf"}}, std::nullopt},
      {{{"x", "1e999"}}, std::nullopt},
      // The first item of the name decides.
      {{{"x", "a"}, {"x", "1"}}, std::nullopt},
      {{{"y", "a"}, {"x", "2"}, {"x", "1"}}, 2},
  };
  for (const auto& row : rows) {
    // The failing row is named by its first item's value, and an item without a value needs the
    // fallback text because its optional is empty.
    SCOPED_TRACE(row.items.empty() ? std::string("none") : row.items.front().value.value_or("(no value)"));
    EXPECT_EQ(PortalWindows::queryDouble("x", row.items), row.number);
  }
}

TEST(AnchoredWindowConfigurationTests, theSideIsRequiredAndAnUnknownAlignmentIsTheCentre) {
  const std::vector<URLQueryItem> reference = {
      {"referenceX", "300"}, {"referenceY", "500"}, {"referenceWidth", "40"}, {"referenceHeight", "20"}};
  struct Row {
    std::vector<URLQueryItem> extra;
    std::optional<CGRectEdge> edge;
    Alignment alignment;
  };
  // An unknown or value-less align falls back to the centre, while an unknown or value-less side
  // refuses the whole configuration. The first item of a name decides even if it is unusable, so
  // up followed by top is refused. The alignment given in the refused rows is not compared.
  const std::vector<Row> rows = {
      {{{"side", "top"}}, CGRectEdge::maxYEdge, Alignment::center},
      {{{"side", "bottom"}, {"align", "start"}}, CGRectEdge::minYEdge, Alignment::start},
      {{{"side", "left"}}, CGRectEdge::minXEdge, Alignment::center},
      {{{"side", "right"}, {"align", "end"}}, CGRectEdge::maxXEdge, Alignment::end},
      {{{"side", "right"}, {"align", "middle"}}, CGRectEdge::maxXEdge, Alignment::center},
      {{{"side", "right"}, {"align", std::nullopt}}, CGRectEdge::maxXEdge, Alignment::center},
      {{{"side", "top"}, {"side", "left"}}, CGRectEdge::maxYEdge, Alignment::center},
      {{}, std::nullopt, Alignment::center},
      {{{"side", std::nullopt}}, std::nullopt, Alignment::center},
      {{{"side", "Top"}}, std::nullopt, Alignment::center},
      {{{"side", "up"}, {"side", "top"}}, std::nullopt, Alignment::center},
  };
  for (const auto& row : rows) {
    auto items = reference;
    items.insert(items.end(), row.extra.begin(), row.extra.end());
    auto configuration = Configuration::make(items);
    SCOPED_TRACE(row.extra.empty() ? "no side" : row.extra.front().value.value_or("(no value)"));
    ASSERT_EQ(configuration.has_value(), row.edge.has_value());
    if (!configuration) continue;
    EXPECT_EQ(configuration->edge, *row.edge);
    EXPECT_EQ(configuration->alignment, row.alignment);
    EXPECT_EQ(configuration->gap, 6);
    // The rectangle is kept as the query gives it. Its conversion to the screen comes later, since
    // the configuration knows nothing of the opener's window.
    EXPECT_EQ(configuration->referenceRect, (CGRect{{300, 500}, {40, 20}}));
  }
  // Each of the four numbers is required.
  for (std::size_t left = 0; left < reference.size(); ++left) {
    auto items = reference;
    // Each pass starts from a fresh copy and drops one item, with a valid side added, so the
    // missing number is the sole reason for the refusal.
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(left));
    items.push_back({"side", "top"});
    EXPECT_FALSE(Configuration::make(items)) << reference[left].name;
  }
}

TEST(AnchoredPortalWindowPlacementTests, theWindowGoesToItsSideFlipsOnceAndIsThenClamped) {
  const CGRect screen{{0, 0}, {1512, 982}};
  const CGRect reference{{300, 500}, {40, 20}};
  struct Row {
    const char* what;
    CGRectEdge edge;
    Alignment alignment;
    CGRect reference;
    Foundation::CGSize size;
    // A negative inset widens the window on all four sides: with −55 a 200 × 100 card becomes 310
    // × 210.
    double inset;
    CGRect area;
    std::optional<CGRect> frame;
  };
  // The 6-point gap lies between the reference and the content, not the margin. Below, y = 500 − 6
  // − 24 = 470, and centred, x = 320 − 60 = 260. Flipping comes before clamping: above a reference
  // at 960 the top would be 960 + 20 + 6 + 24 = 1010, past 982, so it goes below to 960 − 6 − 24 =
  // 930. Clamping tests the right side before the left: x = 20 at 150 wide is pushed to −50 in a
  // 100-point area, then back to 0.
  const std::vector<Row> rows = {
      {"a tooltip below, centred",
       CGRectEdge::minYEdge,
       Alignment::center,
       reference,
       {120, 24},
       0,
       screen,
       CGRect{{260, 470}, {120, 24}}},
      // 520 + 6 − 55 = 471; 320 − 155 = 165.
      {"an info card above, centred",
       CGRectEdge::maxYEdge,
       Alignment::center,
       reference,
       {200, 100},
       -55,
       screen,
       CGRect{{165, 471}, {310, 210}}},
      {"left, centred vertically",
       CGRectEdge::minXEdge,
       Alignment::center,
       reference,
       {100, 30},
       0,
       screen,
       CGRect{{194, 495}, {100, 30}}},
      {"right, tops flush",
       CGRectEdge::maxXEdge,
       Alignment::start,
       reference,
       {100, 30},
       0,
       screen,
       CGRect{{346, 490}, {100, 30}}},
      {"right, bottoms flush",
       CGRectEdge::maxXEdge,
       Alignment::end,
       reference,
       {100, 30},
       0,
       screen,
       CGRect{{346, 500}, {100, 30}}},
      {"below, ends flush",
       CGRectEdge::minYEdge,
       Alignment::end,
       reference,
       {100, 30},
       0,
       screen,
       CGRect{{240, 464}, {100, 30}}},
      {"above past the top goes below",
       CGRectEdge::maxYEdge,
       Alignment::center,
       {{300, 960}, {40, 20}},
       {120, 24},
       0,
       screen,
       CGRect{{260, 930}, {120, 24}}},
      // 30 − 6 − 24 = 0: exactly on the area's bottom is still inside.
      {"below reaching the bottom exactly stays below",
       CGRectEdge::minYEdge,
       Alignment::center,
       {{300, 30}, {40, 20}},
       {120, 24},
       0,
       screen,
       CGRect{{260, 0}, {120, 24}}},
      // One point lower goes past it: above, 29 + 20 + 6 = 55.
      {"below one point past the bottom goes above",
       CGRectEdge::minYEdge,
       Alignment::center,
       {{300, 29}, {40, 20}},
       {120, 24},
       0,
       screen,
       CGRect{{260, 55}, {120, 24}}},
      {"left past the left goes right",
       CGRectEdge::minXEdge,
       Alignment::center,
       {{50, 500}, {40, 20}},
       {100, 30},
       0,
       screen,
       CGRect{{96, 495}, {100, 30}}},
      // Above leaves the top of a 40-point area, below its bottom: no second
      // flip, only the clamp.
      {"flipped below, then only clamped",
       CGRectEdge::maxYEdge,
       Alignment::center,
       {{300, 10}, {40, 20}},
       {120, 24},
       0,
       CGRect{{0, 0}, {1000, 40}},
       CGRect{{260, 0}, {120, 24}}},
      {"pushed in from the right",
       CGRectEdge::minYEdge,
       Alignment::center,
       {{1500, 500}, {10, 20}},
       {120, 24},
       0,
       screen,
       CGRect{{1392, 470}, {120, 24}}},
      // Starting inside and ending past the right, it is pushed left past
      // the area's left side, which then wins.
      {"wider than the area: the left side wins",
       CGRectEdge::minYEdge,
       Alignment::center,
       {{90, 50}, {10, 10}},
       {150, 24},
       0,
       CGRect{{0, 0}, {100, 100}},
       CGRect{{0, 20}, {150, 24}}},
      {"an empty rectangle places nothing",
       CGRectEdge::minYEdge,
       Alignment::center,
       {{300, 500}, {0, 20}},
       {120, 24},
       0,
       screen,
       std::nullopt},
      {"the margin widens an empty one across the side",
       CGRectEdge::minYEdge,
       Alignment::center,
       {{300, 500}, {0, 20}},
       {200, 100},
       -55,
       screen,
       CGRect{{145, 339}, {310, 210}}},
      {"no rectangle at all",
       CGRectEdge::minYEdge,
       Alignment::center,
       Foundation::CGRectNull,
       {120, 24},
       0,
       screen,
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Configuration configuration;
    configuration.edge = row.edge;
    configuration.alignment = row.alignment;
    configuration.gap = 6;
    EXPECT_EQ(AnchoredPortalWindow::anchoredFrame(configuration, row.reference, row.size, row.inset, row.area),
              row.frame);
  }
}

class AnchoredPortalWindowTests : public PortalWindowControllerFixture {
 protected:
  static std::string url(const std::string& feature, const std::string& x) {
    // The y, width and height are fixed, so the tests vary just x, as text, which also lets them
    // pass something unreadable. Tooltips are asked for below the rectangle and other features
    // above it.
    return "about:blank?feature=" + feature + "&id=tip&referenceX=" + x +
           "&referenceY=80&referenceWidth=40&referenceHeight=20&side=" + (feature == "tooltip" ? "bottom" : "top");
  }
};

TEST_F(AnchoredPortalWindowTests, aTooltipIsAChildOfItsParentPlacedAgainstTheVisiblePartOfTheRectangle) {
  // This query lacks the height and the side, and the next has a number with a unit. Either way no
  // window may be made.
  EXPECT_EQ(open("about:blank?feature=tooltip&id=tip&referenceX=300&referenceY=500&referenceWidth=40"), nullptr);
  EXPECT_EQ(open(url("tooltip", "300px")), nullptr);
  struct Row {
    const char* x;
    std::optional<CGRect> frame;
  };
  // The host is at (100, 100), 600 high, and the page runs top down, so the
  // page's (300, 80), 20 high, is (400, 600) on the screen; the host's left
  // edge is at 100.
  const std::vector<Row> rows = {
      {"300", CGRect{{360, 570}, {120, 24}}},
      {"-20", CGRect{{50, 570}, {120, 24}}},
      {"-100", std::nullopt},
  };
  // For 300 the reference is 400 to 440 on the screen, so x = 420 − 60 = 360 and y = 600 − 6 − 24
  // = 570. For −20 it is 80 to 120, but the host begins at 100, so the visible part is centred on
  // 110 and x = 50; the uncut rectangle would give 40. For −100 it ends at 40, left of the host,
  // and nothing is visible.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.x);
    auto view = open(url("tooltip", row.x));
    auto tooltip = windowOf<TooltipWindow>(view);
    ASSERT_NE(tooltip, nullptr);
    onMain([&] {
      EXPECT_EQ(tooltip->parentWindow(), host_);
      EXPECT_TRUE(tooltip->isVisible());
      // Already ordered in but transparent, since the window cannot be placed until its page has
      // sent a size.
      EXPECT_EQ(tooltip->alphaValue(), 0);
      EXPECT_EQ(tooltip->level(), 8);
      EXPECT_TRUE(tooltip->ignoresMouseEvents());
      EXPECT_FALSE(tooltip->canBecomeKeyWindow());
      EXPECT_EQ(tooltip->cornerRadius(), 8);
      EXPECT_EQ(controller_->portalWindows().count(tooltip), 1U);
    });
    post(view, "resizeWindow", sizeBody(Number::int64(120), Number::int64(24)));
    // The wait lets the window reach full opacity, which is checked along with the frame.
    runFor(std::chrono::milliseconds(200));
    onMain([&] {
      // Without a visible part no frame is computed and the window keeps its empty one, though its
      // alpha still becomes 1.
      EXPECT_EQ(tooltip->frame(), row.frame.value_or(CGRect{}));
      EXPECT_EQ(tooltip->alphaValue(), 1);
    });
  }
}

TEST_F(AnchoredPortalWindowTests, anInfoCardIsACardWithA55PointMarginForItsShadow) {
  auto view = open(url("info-card", "300"));
  auto card = windowOf<InfoCardWindow>(view);
  ASSERT_NE(card, nullptr);
  post(view, "resizeWindow", sizeBody(Number::int64(200), Number::int64(100)));
  runFor(std::chrono::milliseconds(200));
  onMain([&] {
    // The content is centred on 420 and starts 6 points above the rectangle's top at 620. The
    // margin then moves the window's origin out: x = 420 − 100 − 55 = 265 and y = 626 − 55 = 571.
    EXPECT_EQ(card->frame(), (CGRect{{265, 571}, {310, 210}}));
    EXPECT_EQ(card->parentWindow(), host_);
    EXPECT_EQ(card->level(), 8);
    EXPECT_TRUE(card->ignoresMouseEvents());
    // The window's own shadow is off because the content view draws one instead, as checked below.
    // The 55-point margin gives it room, since drawing cannot go beyond the window's frame.
    EXPECT_FALSE(card->hasShadow());
    EXPECT_TRUE(AppKit::NSWindowPrivateState::forcesMainAppearance(*card));
    EXPECT_EQ(card->cornerRadius(), 18);
    EXPECT_EQ(card->contentInset(), -55);
    const auto& layer = view->layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->cornerRadius(), 18);
    // The page is clipped to the card's rounded corners on its own layer. The shadow belongs to a
    // different view, so this clipping does not cut it off.
    EXPECT_TRUE(layer->masksToBounds());
    const auto& shadow = card->contentView()->shadow();
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->shadowOffset, (Foundation::CGSize{0, 5}));
    EXPECT_EQ(shadow->shadowBlurRadius, 5);
    EXPECT_TRUE(shadow->shadowColor);
    const auto& container = card->containerViewController();
    EXPECT_FALSE(container->autoFillParent());
    ASSERT_NE(container->glassEffectView(), nullptr);
    EXPECT_EQ(container->glassEffectView()->cornerRadius(), 18);
    // The card and its background sit 55 points inside the container's view.
    const auto& root = container->viewIfLoaded();
    ASSERT_NE(root, nullptr);
    for (const auto& pinned : {container->backgroundEffectView(), container->contentViewController()->view()}) {
      std::vector<double> constants;
      for (const auto& constraint : root->constraints()) {
        // Both ends are checked, so size constraints and those between other views in the same
        // list are left out and just the pins to the container's view are collected.
        if (constraint->firstItemIs(*pinned) && constraint->secondItemIs(*root)) {
          constants.push_back(constraint->constant());
        }
      }
      // The order in which the constraints were added does not matter, so the constants are
      // sorted. The near edges are pinned at +55 and the far ones at −55, which gives two of each;
      // a missing pin or a wrong sign changes the list.
      std::sort(constants.begin(), constants.end());
      EXPECT_EQ(constants, (std::vector<double>{-55, -55, 55, 55}));
    }
  });
  EXPECT_EQ(PortalWindows::infoCardCornerRadius(EmulatedOS::windows(11)), 6);
  EXPECT_EQ(PortalWindows::infoCardCornerRadius(EmulatedOS::macOS(15)), 18);
}

}  // namespace
}  // namespace tolvane::testing
