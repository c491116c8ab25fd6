// Appearances, the named tint colours, the oval image and the animation
// shortcuts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSColor.hpp"
#include "QuartzCore/CGPath.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneMacOSUI/NSAnimationContext.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"
#include "TolvaneMacOSUI/NSColor+Dynamic.hpp"
#include "TolvaneMacOSUI/NSImage+Helpers.hpp"

namespace tolvane {
namespace {

using AppKit::NSAppearance;
using AppKit::NSColor;
using Foundation::CGRect;

// Dark is decided by the best match, not by the exact name: vibrant dark and high-contrast dark
// count as dark too. A name that belongs to no appearance counts as light, so callers get an
// answer for any string.
TEST(AppearanceTest, OnlyAppearancesMatchingDarkAquaAreDark) {
  struct Case {
    std::string name;
    bool dark;
  };
  const std::vector<Case> cases = {
      {"NSAppearanceNameAqua", false},
      {"NSAppearanceNameDarkAqua", true},
      {"NSAppearanceNameVibrantDark", true},
      {"NSAppearanceNameVibrantLight", false},
      {"NSAppearanceNameAccessibilityHighContrastDarkAqua", true},
      {"com.example.NoSuchAppearance", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MacOSUI::NSAppearance::isDark(NSAppearance(c.name)), c.dark) << c.name;
  EXPECT_EQ(MacOSUI::NSAppearance::kInterfaceStyleKey, "AppleInterfaceStyle");
}

TEST(TintColorTest, TheNamedTintsResolveToTheirLightAndDarkValues) {
  testing::DrivenMainLoop loop;
  const NSAppearance light("NSAppearanceNameAqua");
  const NSAppearance dark("NSAppearanceNameDarkAqua");
  struct Case {
    // A reference is enough, and lets the table test the shared object itself, because the tint
    // accessors return references to colours that are made once.
    const NSColor& color;
    std::string name;
    NSColor light;
    NSColor dark;
  };
  const std::vector<Case> cases = {
      {MacOSUI::NSColor::windowTint(), "tolvaneWindowTint", NSColor::whiteColor().colorWithAlphaComponent(0.2),
       NSColor::grayColor().colorWithAlphaComponent(0.2)},
      {MacOSUI::NSColor::viewShadowTint(), "tolvaneViewShadowTint", NSColor::blackColor().colorWithAlphaComponent(0.12),
       NSColor::blackColor().colorWithAlphaComponent(0.22)},
      {MacOSUI::NSColor::popoverTint(), "tolvanePopoverTint", NSColor::whiteColor().colorWithAlphaComponent(0.27),
       NSColor::blackColor().colorWithAlphaComponent(0.45)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.color.colorName(), c.name);
    // One dynamic colour is resolved against both appearances, so a tint that ignored its
    // appearance would fail one of these two checks.
    EXPECT_EQ(c.color.resolved(light), c.light) << c.name;
    EXPECT_EQ(c.color.resolved(dark), c.dark) << c.name;
  }
  // Compares addresses, not values: two equal but separately made colours would fail.
  EXPECT_EQ(&MacOSUI::NSColor::windowTint(), &MacOSUI::NSColor::windowTint()) << "made once";
  EXPECT_EQ(MacOSUI::NSColor::windowTint().resolved(dark).alphaComponent(), 0.2);
}

// Radius 8 gives a 16 × 16 image. Cap insets of 8 on each side use up the whole square, 16 − 8 − 8
// = 0, so the corners keep their shape and just the seam between them is stretched.
TEST(OvalImageTest, AResizableOvalIsA2rSquareStretchedAroundCapInsetsOfR) {
  testing::DrivenMainLoop loop;
  auto oval = MacOSUI::ovalImage(8, NSColor::whiteColor(), std::nullopt, 0, {}, true, true);
  EXPECT_EQ(oval->size(), (Foundation::CGSize{16, 16}));
  EXPECT_EQ(oval->capInsets(), (Foundation::NSEdgeInsets{8, 8, 8, 8}));
  EXPECT_EQ(oval->resizingMode(), AppKit::NSImageResizingMode::stretch);
  EXPECT_TRUE(oval->isTemplate());
  ASSERT_EQ(oval->representations().size(), 1U);
  EXPECT_FALSE(oval->representations()[0].flipped);

  // Stretched to 100 × 40 it still clips to the oval of the whole rectangle.
  auto records = oval->recordDrawing(CGRect{{0, 0}, {100, 40}});
  // A fill takes three records: the clip to the oval, the colour, and the rectangle painted
  // through that clip.
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].operation, "clip");
  EXPECT_EQ(records[0].argument<QuartzCore::CGPath>(0),
            QuartzCore::CGPath::withEllipseInRect(CGRect{{0, 0}, {100, 40}}));
  EXPECT_EQ(records[1].argument<NSColor>(0), NSColor::whiteColor());
  EXPECT_EQ(records[2].argument<CGRect>(0), (CGRect{{0, 0}, {100, 40}}));
  EXPECT_EQ(records[2].argument<AppKit::NSCompositingOperation>(1), AppKit::NSCompositingOperation::sourceOver);
}

// Covers the stroke: a colour with width 0 must add nothing to the three fill records, while a
// real width adds three more.
TEST(OvalImageTest, ARingIsStrokedAtTwiceItsWidthInsideTheInsetsAndAZeroWidthIsNone) {
  testing::DrivenMainLoop loop;
  auto unstroked = MacOSUI::ovalImage(10, NSColor::whiteColor(), NSColor::blackColor(), 0, {}, false, false);
  EXPECT_EQ(unstroked->size(), (Foundation::CGSize{20, 20}));
  // An oval that is not resizable has zero cap insets, unlike the one in the test above.
  EXPECT_EQ(unstroked->capInsets(), Foundation::NSEdgeInsets{});
  EXPECT_FALSE(unstroked->isTemplate());
  EXPECT_EQ(unstroked->recordDrawing(CGRect{{0, 0}, {20, 20}}).size(), 3U) << "no stroke at width 0";

  // The insets are top 1, left 2, bottom 3, right 4. In a 20 × 20 rectangle with its origin at the
  // bottom left that gives x = 2, y = 3, width 20 − 2 − 4 = 14 and height 20 − 1 − 3 = 16.
  auto ring = MacOSUI::ovalImage(10, NSColor::whiteColor(), NSColor::blackColor(), 1.5,
                                 Foundation::NSEdgeInsets{1, 2, 3, 4}, false, false);
  auto records = ring->recordDrawing(CGRect{{0, 0}, {20, 20}});
  ASSERT_EQ(records.size(), 6U);
  const auto inset = QuartzCore::CGPath::withEllipseInRect(CGRect{{2, 3}, {14, 16}});
  EXPECT_EQ(records[0].argument<QuartzCore::CGPath>(0), inset);
  EXPECT_EQ(records[3].operation, "setLineWidth");
  // The stroke is centred on the same path that clips it, so its outer half is cut away. A visible
  // ring of 1.5 needs a line of 3.
  EXPECT_EQ(records[3].argument<double>(0), 3.0);
  EXPECT_EQ(records[4].argument<NSColor>(0), NSColor::blackColor());
  EXPECT_EQ(records[5].operation, "stroke");
  EXPECT_EQ(records[5].argument<QuartzCore::CGPath>(0), inset);
}

// On the simulated desktop, whose animation timer completes the groups.
class AnimationShortcutTest : public SimulatedDesktop::testing::DesktopFixture {};

TEST_F(AnimationShortcutTest, ChangesWithoutAnimationRunInAGroupOfNoDuration) {
  std::optional<double> seen;
  MacOSUI::NSAnimationContext::performWithoutAnimation(
      [&seen] { seen = AppKit::NSAnimationContext::currentContext().duration(); });
  // An optional, so the check also fails if the closure never ran. No loop is run in between,
  // which means the closure has to run before the call returns.
  EXPECT_EQ(seen, 0.0);

  std::optional<double> duration;
  bool implicit = false;
  bool timed = false;
  MacOSUI::NSAnimationContext::animate(0.3, "easeInEaseOut", true, [&] {
    auto& context = AppKit::NSAnimationContext::currentContext();
    duration = context.duration();
    implicit = context.allowsImplicitAnimation();
    timed = context.timingFunction().has_value();
  });
  // The loop is drained before the captured values are read, so the checks do not depend on when
  // the closure runs, and the group ends while the locals it refers to are still alive.
  runUntilIdle();
  EXPECT_EQ(duration, 0.3);
  EXPECT_TRUE(implicit);
  EXPECT_TRUE(timed);
  // 18 is 2 + 16, AppKit's bits for flexible width and flexible height.
  EXPECT_EQ(MacOSUI::kFlexibleSize.rawValue, 18U);
}

}  // namespace
}  // namespace tolvane
