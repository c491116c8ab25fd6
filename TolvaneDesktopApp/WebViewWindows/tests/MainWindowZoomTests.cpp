/*
 * Checks how the launcher's frame, page constraints, size limits and cached position follow a
 * change of its UI zoom. A hidden launcher takes its new frame at once and starts no task. A shown
 * one hides its page, resizes in a task that the window exposes, and shows the page again at the
 * end, so those tests call settle before reading the final state. Where the window lands depends
 * on where it was: the default place moves to the new default, while a dragged window keeps its
 * relative place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>

#include "AppKit/NSLayoutConstraint.hpp"
#include "MainWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using TopLeftOrigin = MacOSUI::NSWindow::TopLeftOrigin;

class MainWindowZoomTests : public MainWindowFixture {
 protected:
  // A launcher in the regular mode shown on the first screen at its default
  // place.
  std::shared_ptr<MainWindow> shownWindow() {
    // The mode is set before the window is shown, and the loop then runs idle so that a later zoom
    // starts from a finished reveal.
    auto window = makeWindow();
    window->setDisplayMode(MainWindow::DisplayMode::regular);
    window->makeKeyAndOrderFront({}, firstScreen());
    runUntilIdle();
    EXPECT_TRUE(window->isRevealed());
    return window;
  }
  void zoom(const std::shared_ptr<MainWindow>& window, double value) {
    onMain([&] { window->setUiZoom(value); });
  }
  // Lets the animated resize, the pause and the fade end.
  void settle() { runFor(2s); }
  // Rebuilds the point as the type that the default origin and the position cache use, so the
  // corners can be compared directly.
  static TopLeftOrigin corner(const Foundation::CGRect& frame) {
    auto point = MacOSUI::NSWindow::topLeftOrigin(frame);
    return {point.x, point.y};
  }
  // A missing constraint fails the test but still returns 0, so the caller goes on to its other
  // checks.
  double constant(const MainWindow& window, AppKit::NSLayoutAttribute attribute) {
    for (const auto& constraint : window.webViewSizeConstraints()) {
      if (constraint->firstAttribute() == attribute) return constraint->constant();
    }
    ADD_FAILURE() << "no such constraint";
    return 0;
  }
};

TEST_F(MainWindowZoomTests, theSameZoomChangesAndCancelsNothing) {
  auto window = shownWindow();
  zoom(window, 1.5);
  auto running = window->uiZoomWindowResizeTask();
  ASSERT_TRUE(running.has_value());
  // No loop turn runs between the two zooms, so a frame that differs afterwards could come only
  // from the second call.
  auto frame = window->frame();
  zoom(window, 1.5);
  EXPECT_EQ(window->uiZoomWindowResizeTask(), running);
  EXPECT_FALSE(running->isCancelled());
  EXPECT_EQ(window->frame(), frame);
}

TEST_F(MainWindowZoomTests, aZoomThatIsNoPositiveFiniteNumberChangesNothing) {
  auto window = makeWindow();
  auto frame = window->frame();
  // NaN needs a rejection of its own kind: it compares false with everything, so a test for zero
  // or less would let it through.
  for (double value : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    zoom(window, value);
    EXPECT_EQ(window->uiZoom(), 1.0) << value;
    EXPECT_EQ(window->frame(), frame) << value;
  }
}

TEST_F(MainWindowZoomTests, aHiddenLauncherResizesAtOnceKeepingItsBottomEdge) {
  struct Case {
    MainWindow::DisplayMode mode;
    double zoom;
    Foundation::CGSize size;
  };
  // Widths are 750 times the zoom: 1125 at 1.5 and 675 at 0.9. The compact mode shares the regular
  // width and differs in height, 96 against 713 at zoom 1.5.
  for (const auto& given : {Case{MainWindow::DisplayMode::regular, 1.5, {1125, 713}},
                            Case{MainWindow::DisplayMode::compact, 1.5, {1125, 96}},
                            Case{MainWindow::DisplayMode::regular, 0.9, {675, 428}}}) {
    auto window = makeWindow();
    window->setDisplayMode(given.mode);
    window->setFrame({{100, 200}, window->displayModeSize()});
    zoom(window, given.zoom);
    // AppKit's y axis grows upwards, so an unchanged origin of (100, 200) means that the bottom
    // edge stayed and the top edge moved.
    EXPECT_EQ(window->frame(), (Foundation::CGRect{{100, 200}, given.size})) << given.zoom;
    // The page and the maximum size follow the regular size in both modes: at zoom 1.5 a compact
    // window 96 points high still holds a page laid out 713 points high.
    auto regular = MainWindow::regularSize(given.zoom);
    EXPECT_EQ(constant(*window, AppKit::NSLayoutAttribute::width), regular.width);
    EXPECT_EQ(constant(*window, AppKit::NSLayoutAttribute::height), regular.height);
    EXPECT_EQ(window->maxSize(), regular);
    EXPECT_TRUE(window->webViewRightConstraint()->isActive());
    EXPECT_FALSE(window->uiZoomWindowResizeTask().has_value());
    EXPECT_FALSE(window->isVisible());
  }
}

TEST_F(MainWindowZoomTests, aLauncherAtItsDefaultPlaceEndsAtTheNewDefaultPlace) {
  auto window = shownWindow();
  auto screen = firstScreen();
  zoom(window, 1.2);
  // The page hides at once while the window resizes.
  EXPECT_EQ(window->webView()->alphaValue(), 0);
  settle();
  auto regular = MainWindow::regularSize(1.2);
  // The default corner depends on the window's size, so it has to be worked out anew from the
  // zoomed size.
  EXPECT_EQ(corner(window->frame()), MainWindow::defaultOrigin(*screen, regular.width, regular.height));
  EXPECT_EQ(window->frame().size, regular);
  EXPECT_EQ(window->webView()->alphaValue(), 1);
  EXPECT_EQ(window->maxSize(), regular);
  // Once the resize is over, the window must again have no minimum size, not be resizable by the
  // user and have its page pinned on the right.
  EXPECT_EQ(window->minSize(), (Foundation::CGSize{0, 0}));
  EXPECT_FALSE(window->styleMask().contains(AppKit::NSWindowStyleMask::resizable()));
  EXPECT_TRUE(window->webViewRightConstraint()->isActive());
  EXPECT_EQ(constant(*window, AppKit::NSLayoutAttribute::width), regular.width);
  EXPECT_FALSE(window->uiZoomWindowResizeTask().has_value());
  // Ending at the default place must not turn that place into a remembered one.
  EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*screen).has_value());
}

TEST_F(MainWindowZoomTests, aDraggedLauncherKeepsItsRelativeHeightAndCentreAndItsCachedPlaceFollows) {
  auto window = shownWindow();
  auto screen = firstScreen();
  auto visible = MacOSUI::NSScreen::frameExcludingSafeArea(*screen);
  auto old = MainWindow::regularSize(1);
  // In the lower third: a quarter of the way up the room it has.
  auto top = visible.origin.y + old.height + 0.25 * (visible.size.height - old.height);
  window->setFrame({{300, top - old.height}, old});
  // Stores the dragged corner before the zoom. The cache entry is what the zoom later moves along;
  // the next test shows that without one none is made.
  ASSERT_TRUE(window->updateCachedPosition());
  zoom(window, 1.25);
  settle();
  auto regular = MainWindow::regularSize(1.25);
  auto frame = window->frame();
  // The free room shrinks as the window grows, so the quarter is taken of the new room: the bottom
  // edge sits 0.25 × (visible height − new height) above the visible bottom.
  EXPECT_DOUBLE_EQ(Foundation::CGRectGetMaxY(frame),
                   visible.origin.y + regular.height + 0.25 * (visible.size.height - regular.height));
  // The centre holds, not the left edge: with a width of 750 at zoom 1 it stays at x = 675.
  EXPECT_DOUBLE_EQ(Foundation::CGRectGetMidX(frame), 300 + old.width / 2);
  EXPECT_EQ(frame.size, regular);
  EXPECT_EQ(window->positionCache().cachedTopLeftOrigin(*screen), corner(frame));
}

TEST_F(MainWindowZoomTests, aLauncherWithoutACachedPlaceGetsNoneFromAZoomChange) {
  auto window = shownWindow();
  auto screen = firstScreen();
  auto frame = window->frame();
  // Moves the window off its default place without calling updateCachedPosition, so it is neither
  // at the default nor remembered.
  window->setFrame({{frame.origin.x - 200, frame.origin.y - 150}, frame.size});
  zoom(window, 1.25);
  settle();
  EXPECT_EQ(window->frame().size, MainWindow::regularSize(1.25));
  EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*screen).has_value());
}

TEST_F(MainWindowZoomTests, aSecondQuickChangeCancelsTheFirstAndEndsAtItsOwnSize) {
  auto window = shownWindow();
  zoom(window, 1.25);
  auto first = window->uiZoomWindowResizeTask();
  ASSERT_TRUE(first.has_value());
  // Lets the first resize get under way, so that the second zoom interrupts a running task.
  runUntilIdle();
  zoom(window, 1.5);
  EXPECT_TRUE(first->isCancelled());
  ASSERT_TRUE(window->uiZoomWindowResizeTask().has_value());
  EXPECT_FALSE(window->uiZoomWindowResizeTask()->isCancelled());
  settle();
  auto regular = MainWindow::regularSize(1.5);
  EXPECT_EQ(window->frame().size, regular);
  // The window was at its default place before the first zoom and must still end at the default
  // for 1.5, although the second change began in the middle of a resize.
  EXPECT_EQ(corner(window->frame()), MainWindow::defaultOrigin(*firstScreen(), regular.width, regular.height));
  // The cancelled first change must not leave the page hidden.
  EXPECT_EQ(window->webView()->alphaValue(), 1);
  EXPECT_FALSE(window->uiZoomWindowResizeTask().has_value());
}

}  // namespace
}  // namespace tolvane::testing
