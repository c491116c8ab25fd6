/*
 * Checks where the panel sits under its parent window, how its glass content is set up, and how it
 * follows a window that moves. The fixture puts one page in a host window and makes a panel from
 * that page without giving it a size, so a test starts from an empty frame. A `resize` call places
 * the panel and starts an observer task. Later moves of the host reach the panel through that
 * task, which is why the tests run the queue until idle before they read the frame again.
 */
#include "TolvaneDesktopApp/PortalWindows/PerformanceHUDWindow.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "AppKit/NSGlassEffectView.hpp"
#include "PortalWindowsTestSupport.hpp"
#include "TolvaneMacOSUI/NSColor+Dynamic.hpp"

namespace tolvane::testing {
namespace {

using Foundation::CGRect;
using PortalWindows::PerformanceHUDWindow;
using PortalWindows::PortalWindow;

// A page in a window on the first screen (0, 0, 1512, 982) and a panel
// opened from it.
class PerformanceHUDWindowTests : public PortalWindowsFixture {
 protected:
  // The opener must be the content of a window before the panel is sized against it, because the
  // panel finds the window to follow through that view.
  PerformanceHUDWindowTests() {
    opener_ = makeWebView();
    auto view = makeWebView();
    onMain([&] {
      host_ = std::make_shared<AppKit::NSWindow>(CGRect{{100, 300}, {400, 200}});
      host_->setContentView(opener_);
      host_->orderFront();
      hud_ = PortalWindow::make<PerformanceHUDWindow>(view, "performance", opener_);
    });
    runUntilIdle();
  }
  CGRect hudFrame() {
    return onMain([this] { return hud_->frame(); });
  }

  std::shared_ptr<WebKit::WKWebView> opener_;
  std::shared_ptr<AppKit::NSWindow> host_;
  std::shared_ptr<PerformanceHUDWindow> hud_;
};

TEST_F(PerformanceHUDWindowTests, theFrameHangsEightPointsBelowTheParentAndStaysOnItsScreen) {
  struct Row {
    const char* what;
    CGRect parent;
    Foundation::CGSize size;
    CGRect frame;
  };
  // The panel's top is the parent's bottom less 8, then the frame is held in the screen: 300 - 8 -
  // 40 = 252, while 20 - 8 - 40 = -28 is raised to 0. For a panel wider than the screen the right
  // bound wins, so x is 1512 - 2000 = -488. A parent that touches no screen gives no bounds, and
  // -5000 stays.
  const Row rows[] = {
      {"below", {{100, 300}, {400, 200}}, {200, 40}, {{100, 252}, {200, 40}}},
      {"the bottom 20 points up", {{100, 20}, {400, 200}}, {200, 40}, {{100, 0}, {200, 40}}},
      {"past the left", {{-50, 300}, {400, 200}}, {200, 40}, {{0, 252}, {200, 40}}},
      {"past the right", {{1450, 300}, {100, 200}}, {200, 40}, {{1312, 252}, {200, 40}}},
      {"wider than the screen", {{100, 300}, {400, 200}}, {2000, 40}, {{-488, 252}, {2000, 40}}},
      {"on no screen", {{-5000, 300}, {400, 200}}, {200, 40}, {{-5000, 252}, {200, 40}}},
  };
  onMain([&] {
    for (const auto& row : rows) {
      auto parent = std::make_shared<AppKit::NSWindow>(row.parent);
      EXPECT_EQ(PerformanceHUDWindow::frameBelow(*parent, row.size), row.frame) << row.what;
    }
  });
}

TEST_F(PerformanceHUDWindowTests, theContentIsTintedGlassOfVariantTwenty) {
  onMain([&] {
    const auto& container = hud_->containerViewController();
    auto glass = container->glassEffectView();
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->variant(), 20);
    EXPECT_EQ(glass->cornerRadius(), 22);
    EXPECT_EQ(glass->style(), AppKit::NSGlassEffectView::Style::regular);
    ASSERT_TRUE(container->backgroundColors().has_value());
    EXPECT_EQ(container->backgroundColors()->start, MacOSUI::NSColor::popoverTint());
    EXPECT_EQ(container->backgroundColors()->end, std::nullopt);
    // No size has been given yet, so the finished content still leaves the frame empty.
    EXPECT_EQ(hud_->frame(), CGRect{});
  });
}

TEST_F(PerformanceHUDWindowTests, theParentsMovesMoveThePanelAndASecondSizeKeepsItsOneObserver) {
  onMain([&] { hud_->resize({200, 40}, opener_); });
  EXPECT_EQ(hudFrame(), (CGRect{{100, 252}, {200, 40}}));
  // Kept through the test, so that the comparison after the second size can tell a reused task
  // from a new one.
  auto observer = onMain([&] { return hud_->parentWindowObserverTask(); });
  ASSERT_TRUE(observer.has_value());
  EXPECT_EQ(observer->name(), "Parent Window Observer");
  EXPECT_EQ(observer->priority(), TaskPriority::userInitiated);
  EXPECT_TRUE(onMain([&] { return hud_->isVisible(); }));
  // The panel is no child here: only its observer moves it.
  onMain([&] { host_->setFrame({{300, 500}, {400, 200}}); });
  runUntilIdle();
  EXPECT_EQ(hudFrame(), (CGRect{{300, 452}, {200, 40}}));
  // The opener is the same, so the running task stays. The top edge holds at 492 and the taller
  // panel grows downward: 500 - 8 - 50 = 442.
  onMain([&] { hud_->resize({220, 50}, opener_); });
  runUntilIdle();
  EXPECT_EQ(hudFrame(), (CGRect{{300, 442}, {220, 50}}));
  EXPECT_EQ(onMain([&] { return hud_->parentWindowObserverTask(); }), observer);
  EXPECT_FALSE(observer->isCancelled());
  // Onto the second screen: held inside it.
  onMain([&] { host_->setFrame({{1600, -80}, {400, 200}}); });
  runUntilIdle();
  // Unbounded, y would be -80 - 8 - 50 = -138; the lower edge of the second screen raises it to
  // -98.
  EXPECT_EQ(hudFrame(), (CGRect{{1600, -98}, {220, 50}}));
  // A size against another window follows that one instead.
  auto other = onMain([] {
    auto window = std::make_shared<AppKit::NSWindow>(CGRect{{10, 600}, {300, 300}});
    window->orderFront();
    return window;
  });
  auto otherView = makeWebView();
  onMain([&] {
    other->setContentView(otherView);
    hud_->resize({220, 50}, otherView);
  });
  runUntilIdle();
  EXPECT_TRUE(observer->isCancelled());
  EXPECT_EQ(hudFrame(), (CGRect{{10, 542}, {220, 50}}));
  // The first window moves once more to prove that the cancelled task no longer drives the panel,
  // which stays at 600 - 8 - 50 = 542.
  onMain([&] { host_->setFrame({{100, 300}, {400, 200}}); });
  runUntilIdle();
  EXPECT_EQ(hudFrame(), (CGRect{{10, 542}, {220, 50}}));
  onMain([&] { hud_->close(); });
  EXPECT_TRUE(onMain([&] { return hud_->parentWindowObserverTask(); }) == std::nullopt);
}

TEST_F(PerformanceHUDWindowTests, withoutAnyParentWindowASizeIsOnlyRemembered) {
  auto loose = makeWebView();
  onMain([&] {
    // The view is in no window and the panel has no parent yet, so there is nothing to hang from:
    // the size is stored, but no frame, observer or showing follows.
    hud_->resize({200, 40}, loose);
    EXPECT_EQ(hud_->frame(), CGRect{});
    EXPECT_EQ(hud_->latestPreferredSize(), (Foundation::CGSize{200, 40}));
    EXPECT_FALSE(hud_->parentWindowObserverTask().has_value());
    EXPECT_FALSE(hud_->isVisible());
    // Its own parent window serves when the view has none.
    host_->addChildWindow(hud_);
    hud_->resize({200, 40}, loose);
    EXPECT_EQ(hud_->frame(), (CGRect{{100, 252}, {200, 40}}));
    EXPECT_EQ(hud_->isKeyWindow(), true);
  });
}

}  // namespace
}  // namespace tolvane::testing
