/*
 * Tests alert windows: their corner radius, their cascading placement and how a press on them
 * becomes a drag or is passed on, and also how a press beside a dialog's sheet reaches the
 * dialog's page. Most tests open a window through the opener, size it with a resizeWindow message
 * and then use the simulated pointer. Pointer positions count y downwards from the top of the
 * 982-point screen while frames count upwards, so the expected values convert between the two. The
 * drag view is also tested in a plain window, with a content view that records the events it
 * receives.
 */
#include "TolvaneDesktopApp/PortalWindows/AlertWindow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSLayoutConstraint.hpp"
#include "PortalWindowControllerTestSupport.hpp"
#include "TolvaneDesktopApp/PortalWindows/DialogWindow.hpp"

namespace tolvane::testing {
namespace {

using CoreFoundation::Number;
using Foundation::CGPoint;
using Foundation::CGRect;
using PortalWindows::AlertWindow;
using PortalWindows::DialogWindow;

class AlertWindowTests : public PortalWindowControllerFixture {};

// A content view that records the presses and releases passed on to it.
class PassedOnRecordingView final : public AppKit::NSView {
 public:
  using AppKit::NSView::NSView;
  void mouseDown(const AppKit::NSEvent& /*event*/) override { log.emplace_back("down"); }
  void mouseUp(const AppKit::NSEvent& /*event*/) override { log.emplace_back("up"); }
  // Recorded although no row expects it: a drag event that was passed on would add an entry and
  // fail the exact comparison of the log.
  void mouseDragged(const AppKit::NSEvent& /*event*/) override { log.emplace_back("dragged"); }
  std::vector<std::string> log;
};

TEST_F(AlertWindowTests, theRadiusIs26WithoutEmulation8UnderWindowsAnd20UnderAnEmulatedMacOS) {
  EXPECT_EQ(PortalWindows::alertCornerRadius(std::nullopt), 26);
  EXPECT_EQ(PortalWindows::alertCornerRadius(EmulatedOS::windows(11)), 8);
  EXPECT_EQ(PortalWindows::alertCornerRadius(EmulatedOS::macOS(15)), 20);
}

TEST_F(AlertWindowTests, alertsCascadeTenPointsPerIndexFromTheDefaultPlaceTakeTheKeysAndKeepTheirIndex) {
  std::vector<std::shared_ptr<WebKit::WKWebView>> views;
  std::vector<std::shared_ptr<AlertWindow>> alerts;
  for (int index = 0; index < 3; ++index) {
    views.push_back(open("about:blank?feature=alert&id=ask"));
    alerts.push_back(windowOf<AlertWindow>(views.back()));
    ASSERT_NE(alerts.back(), nullptr);
    onMain([&] {
      EXPECT_EQ(alerts.back()->index(), index);
      // Only kept until its page sizes it.
      EXPECT_FALSE(alerts.back()->isVisible());
      EXPECT_EQ(controller_->portalWindows().count(alerts.back()), 1U);
    });
    // The size is posted inside the loop, so each alert is visible before the next is opened and
    // the last one ends up with the keys.
    post(views.back(), "resizeWindow", sizeBody(Number::int64(400), Number::int64(200)));
  }
  onMain([&] {
    // The default place of 400 × 200 on the 1512 × 982 screen: centred, then
    // halfway up the 391 points left above it.
    EXPECT_EQ(alerts[0]->frame(), (CGRect{{556, 586.5}, {400, 200}}));
    // Index 2 shifts the default place by 20 points to the right and 20 down: 556 + 20 = 576 and
    // 586.5 − 20 = 566.5.
    EXPECT_EQ(alerts[2]->frame(), (CGRect{{576, 566.5}, {400, 200}}));
    EXPECT_EQ(AppKit::NSApplication::shared()->keyWindow(), alerts[2]);
    const auto& alert = *alerts[2];
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(alert.alphaValue(), 1);
    EXPECT_EQ(alert.level(), 101);
    EXPECT_EQ(alert.collectionBehavior().rawValue, 9U);
    EXPECT_EQ(alert.animationBehavior(), AppKit::NSWindowAnimationBehavior::alertPanel);
    EXPECT_TRUE(alert.isMovable());
    EXPECT_TRUE(alert.isMovableByWindowBackground());
    EXPECT_EQ(alert.cornerRadius(), 26);
    EXPECT_EQ(alert.animateOutDuration(), 0.15);
    ASSERT_TRUE(alert.backgroundColor());
    EXPECT_NEAR(alert.backgroundColor()->alphaComponent(), 0.01, 1e-12);
    // The drag view lies over the whole content, pinned by four constraints.
    auto content = alert.contentView();
    // The last subview is the frontmost, so a press anywhere in the content reaches the drag view
    // before the page. Were the web view added after it, the page would take the presses instead.
    auto drag = std::dynamic_pointer_cast<AlertWindow::DragView>(content->subviews().back());
    ASSERT_NE(drag, nullptr);
    EXPECT_FALSE(drag->translatesAutoresizingMaskIntoConstraints());
    auto pins = std::count_if(content->constraints().begin(), content->constraints().end(),
                              [&](const auto& constraint) { return constraint->firstItemIs(*drag); });
    EXPECT_EQ(pins, 4);
  });
  // Closing the first moves no later alert; a new one counts the open ones.
  onMain([&] { alerts[0]->close(); });
  runUntilIdle();
  // The same size again makes the third alert compute its place anew. It stays put only because it
  // keeps index 2, although just two alerts are open now.
  post(views[2], "resizeWindow", sizeBody(Number::int64(400), Number::int64(200)));
  auto fourth = windowOf<AlertWindow>(open("about:blank?feature=alert&id=ask"));
  onMain([&] {
    EXPECT_EQ(alerts[2]->frame(), (CGRect{{576, 566.5}, {400, 200}}));
    // Two alerts are open, so the new one gets index 2 as well. An index is therefore not unique
    // and cannot serve to identify an alert.
    EXPECT_EQ(fourth->index(), 2);
  });
}

TEST_F(AlertWindowTests, anAlertIsDraggedByAnyPartOfItsContent) {
  auto view = open("about:blank?feature=alert&id=ask");
  auto alert = windowOf<AlertWindow>(view);
  post(view, "resizeWindow", sizeBody(Number::int64(400), Number::int64(200)));
  // Its middle in the world (y downwards): 982 − 586.5 − 100.
  ASSERT_TRUE(pointer().drag({756, 295.5}, {786, 335.5}, 3));
  runUntilIdle();
  // 30 points right and 40 down in the world: x = 556 + 30 = 586, and y falls to 586.5 − 40 =
  // 546.5.
  onMain([&] { EXPECT_EQ(alert->frame(), (CGRect{{586, 546.5}, {400, 200}})); });
}

TEST_F(AlertWindowTests, aPressDragsOnlyPastThreePointsAndThatDragsReleaseGoesNoFurther) {
  struct Row {
    const char* what;
    CGPoint move;  // in the world, y downwards
    bool moves;
    std::vector<std::string> passedOn;
  };
  // The limit is on the distance and is exclusive: exactly 3 remains a click. The slanted move
  // stays below 3 on each axis, but √(2² + 2.3²) ≈ 3.05 is over it. The press is passed on before
  // it is known whether a drag follows, so a drag leaves a "down" without an "up".
  const std::vector<Row> rows = {
      {"a click", {0, 0}, false, {"down", "up"}},
      {"exactly 3 points", {3, 0}, false, {"down", "up"}},
      {"3.1 points", {3.1, 0}, true, {"down"}},
      {"3.05 points on a slant", {2, -2.3}, true, {"down"}},
  };
  // A window at (100, 100) of 300 × 200: x 100…400, y 682…882 in the world.
  const CGRect start{{100, 100}, {300, 200}};
  auto content = onMain([] { return std::make_shared<PassedOnRecordingView>(); });
  auto drag = onMain([] { return std::make_shared<AlertWindow::DragView>(); });
  auto window = onMain([&] {
    auto made = std::make_shared<AppKit::NSWindow>(start);
    made->setContentView(content);
    content->addSubview(drag);
    made->setLevel(101);
    made->makeKeyAndOrderFront();
    return made;
  });
  runUntilIdle();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    onMain([&] {
      content->log.clear();
      window->setFrame(start);
    });
    runUntilIdle();
    const CGPoint from{200, 782};
    if (row.move.x == 0 && row.move.y == 0) {
      ASSERT_TRUE(pointer().click(from));
    } else {
      ASSERT_TRUE(pointer().drag(from, {from.x + row.move.x, from.y + row.move.y}));
    }
    runUntilIdle();
    onMain([&] {
      auto frame = window->frame();
      // The window moves by the whole distance, including the first 3 points that decide it is a
      // drag. The y sign turns because frames count upwards: a move of −2.3 puts the origin at
      // 102.3.
      CGPoint expected = row.moves ? CGPoint{100 + row.move.x, 100 - row.move.y} : start.origin;
      EXPECT_NEAR(frame.origin.x, expected.x, 1e-9);
      EXPECT_NEAR(frame.origin.y, expected.y, 1e-9);
      EXPECT_EQ(content->log, row.passedOn);
      EXPECT_FALSE(drag->isDragging());
      // World (200, 782) is (200, 200) on the screen and (100, 100) within the window. The value
      // outlasts the release, so isDragging, not this location, tells whether a drag is on.
      EXPECT_EQ(drag->mouseDownLocation(), (CGPoint{100, 100}));
    });
  }
}

TEST_F(AlertWindowTests, aPressInTheWindowOfADialogsSheetReachesTheDialogPageAsItsOutsideClickOnly) {
  const char* callback = "window.onPointerDownOutside?.()";
  auto view = open("about:blank?feature=dialog&id=confirm");
  auto dialog = windowOf<DialogWindow>(view);
  ASSERT_NE(dialog, nullptr);
  post(view, "resizeWindow", sizeBody(Number::int64(400), Number::int64(200)));
  runFor(std::chrono::milliseconds(60));
  ASSERT_EQ(onMain([&] { return host_->attachedSheet(); }), dialog);
  EXPECT_EQ(onMain([&] { return dialog->sheetParent(); }), host_);
  // The host spans x 100…900, y 282…882 in the world.
  ASSERT_TRUE(pointer().click({500, 800}));
  runUntilIdle();
  // The press lands in the host's window, yet the page told of it is the dialog's; the opener's
  // page, which fills that window, hears nothing of this callback.
  EXPECT_EQ(evaluations(*view, callback), 1U);
  EXPECT_EQ(evaluations(*opener_, callback), 0U);
  // Once the sheet has ended, a press is the host's own again.
  onMain([&] { view->uiDelegate()->webViewDidClose(*view); });
  runUntilIdle();
  ASSERT_TRUE(pointer().click({500, 800}));
  runUntilIdle();
  // The count stays at 1 from the first press, which shows that the redirection ended together
  // with the sheet.
  EXPECT_EQ(evaluations(*view, callback), 1U);
}

}  // namespace
}  // namespace tolvane::testing
