/*
 * Checks where the heads-up display is placed, first as plain arithmetic on a screen and a size,
 * then on a real window whose launcher screen is unknown.
 */
#include "TolvaneDesktopApp/PortalWindows/HUDWindow.hpp"

#include <gtest/gtest.h>

#include "PortalWindowsTestSupport.hpp"

namespace tolvane::testing {
namespace {

using Foundation::CGRect;
using PortalWindows::HUDWindow;
using PortalWindows::PortalWindow;

TEST(HUDFrameTests, theDisplayIsCentredWithXFlooredAndSitsRoundedOneHundredFiftyPointsUp) {
  struct Row {
    CGRect screen;
    Foundation::CGSize size;
    CGRect frame;
  };
  // In the fourth row x is -1000 + (1000 - 301) / 2 = -650.5, floored to -651, and y is -200.5 +
  // 150 = -50.5, rounded away from zero to -51. A display wider than its screen hangs over both
  // sides equally.
  const Row rows[] = {
      {{{0, 0}, {1512, 945}}, {300, 80}, {{606, 150}, {300, 80}}},
      {{{0, 0}, {1000, 800}}, {300.6, 80}, {{349, 150}, {300.6, 80}}},
      {{{1512, 0}, {1920, 1080}}, {300, 80}, {{2322, 150}, {300, 80}}},
      {{{-1000, -200.5}, {1000, 800}}, {301, 40}, {{-651, -51}, {301, 40}}},
      {{{0, 0.5}, {1000, 800}}, {2000, 40}, {{-500, 151}, {2000, 40}}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(PortalWindows::hudFrame(row.screen, row.size), row.frame) << row.screen.origin.x << " " << row.size.width;
  }
}

class HUDWindowTests : public PortalWindowsFixture {};

// The requested 300 by 80 is ignored here: x and the old size stay, and y goes from 700 to 150.
TEST_F(HUDWindowTests, withoutALauncherScreenTheDisplayOnlyMovesToOneHundredFiftyWithItsSize) {
  auto view = makeWebView();
  onMain([&] {
    auto window = PortalWindow::make<HUDWindow>(view, "hud", nullptr, false, [] { return nullptr; });
    window->setFrame({{40, 700}, {120, 30}});
    window->resize({300, 80}, nullptr);
    EXPECT_EQ(window->frame(), (CGRect{{40, 150}, {120, 30}}));
    EXPECT_EQ(window->cornerRadius(), 26);
    EXPECT_EQ(window->animateOutDuration(), 1.0);
  });
}

}  // namespace
}  // namespace tolvane::testing
