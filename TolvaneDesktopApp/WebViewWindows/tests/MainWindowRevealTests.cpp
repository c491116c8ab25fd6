/*
 * Drives the launcher window through reveal, hide, close and retirement on a simulated desktop,
 * then reads the outcome from the window's own state and the log texts, and in one test from the
 * simulated window server. Time is virtual: what the window schedules moves on when a test calls
 * runUntilIdle, runFor or runUntilDone, so checks placed before such a call see tasks still
 * pending. A reveal starts a focus check and a page check; hiding ends the first and leaves the
 * second to finish alone. A second fixture seeds a desktop with no screens, to cover the paths
 * that find no place for the window.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "MainWindowTestSupport.hpp"
#include "SimulatedDesktop/World.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;

class MainWindowRevealTests : public MainWindowFixture {
 protected:
  MainWindowRevealTests() {
    // Every page check answers "visible" unless a test says otherwise.
    content_->pages.clear();
  }
  // Reaches just the pages that exist at the time of the call, so make the window first; a page
  // created later keeps its own result.
  void answerPageChecks(std::optional<WebKit::ScriptValue> answer) {
    for (const auto& page : content_->pages) page->result = answer;
  }
};

TEST_F(MainWindowRevealTests, aRevealPlacesTheWindowAtHomeOpaqueAndKeyAndStartsBothChecks) {
  auto window = makeWindow();
  window->setDisplayMode(MainWindow::DisplayMode::regular);
  window->makeKeyAndOrderFront({}, firstScreen());
  EXPECT_TRUE(window->isRevealed());
  EXPECT_EQ(window->alphaValue(), 1);
  EXPECT_TRUE(window->isKeyWindow());
  // Home in regular mode: x is (1512 - 750) / 2 = 381, and the top edge at 845 less the height of
  // 475 gives y = 370. In compact mode the height, and so y, would differ.
  EXPECT_EQ(window->frame(), (Foundation::CGRect{{381, 370}, {750, 475}}));
  EXPECT_TRUE(window->hasKeyStatusVerificationTask());
  EXPECT_TRUE(window->hasLatchVerificationTask());
  EXPECT_EQ(count("Main window will reveal"), 1U);
  runUntilIdle();
  // Asks the simulated window server by window number, because the window object's own alpha,
  // checked above, does not show that the change arrived there.
  auto alphas = query("alpha", [number = window->windowNumber()](SimulatedDesktop::World& world) {
    return world.window(number)->alpha;
  });
  EXPECT_EQ(alphas, 1);
}

TEST_F(MainWindowRevealTests, revealingAVisibleWindowChangesNothing) {
  auto window = makeWindow();
  window->makeKeyAndOrderFront({}, firstScreen());
  // Moves the window off its home, so that a second reveal which placed it again would show in the
  // frame.
  window->setFrame({{10, 10}, window->frame().size});
  auto before = window->lastRevealUptime();
  // Lets the clock move on; without it a rewritten reveal time could equal the old one and the
  // comparison would prove nothing.
  runFor(100ms);
  window->makeKeyAndOrderFront({}, firstScreen());
  EXPECT_EQ(window->frame().origin, (Foundation::CGPoint{10, 10}));
  EXPECT_EQ(window->lastRevealUptime(), before);
  EXPECT_EQ(count("Main window reveal skipped, it is already visible"), 1U);
  EXPECT_EQ(count("Main window will reveal"), 1U);
}

// Hiding stores the top left corner and the next reveal restores it instead of going home to (381,
// 845). The corner is compared, not the frame's origin, which lies at the bottom left: here (200,
// 225) for a height of 475.
TEST_F(MainWindowRevealTests, aHiddenWindowRevealedAgainUsesItsCachedPlace) {
  auto window = makeWindow();
  window->setDisplayMode(MainWindow::DisplayMode::regular);
  window->makeKeyAndOrderFront({}, firstScreen());
  window->setFrameTopLeftPoint({200, 700});
  window->orderOut();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->alphaValue(), 0);
  window->makeKeyAndOrderFront({}, firstScreen());
  EXPECT_EQ(MacOSUI::NSWindow::topLeftOrigin(window->frame()), (Foundation::CGPoint{200, 700}));
}

// Same steps and same point as in the test before, except that the page never reached ready; that
// alone keeps the position out of the cache.
TEST_F(MainWindowRevealTests, aLoadingPageStoresNoPositionWhenHidden) {
  auto window = makeWindow(false);
  window->setDisplayMode(MainWindow::DisplayMode::regular);
  window->makeKeyAndOrderFront({}, firstScreen());
  window->setFrameTopLeftPoint({200, 700});
  window->orderOut();
  EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*firstScreen()));
}

TEST_F(MainWindowRevealTests, anAttachedSheetKeepsTheWindowOnScreenUntilItEnds) {
  auto window = makeWindow();
  window->makeKeyAndOrderFront({}, firstScreen());
  auto sheet = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {100, 100}}, "Sheet");
  window->beginSheet(sheet);
  // The refused hide changes nothing and is not remembered: after the sheet ends, orderOut has to
  // be called again.
  window->orderOut();
  EXPECT_TRUE(window->isRevealed());
  EXPECT_EQ(count("Main window order out aborted because there are still sheets open."), 1U);
  window->endSheet(sheet);
  window->orderOut();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowRevealTests, hidingCancelsTheRecoveryTheFocusCheckAndTheDragButNotThePageCheck) {
  auto window = makeWindow();
  window->makeKeyAndOrderFront({}, firstScreen());
  runFor(50ms);
  // A revoke 50 ms after the reveal starts a recovery.
  window->resignKey(false);
  // Both the recovery and the drag must be seen running first, or the checks after orderOut would
  // pass without anything having been cancelled.
  ASSERT_TRUE(window->hasKeyReassertionTask());
  window->performWindowDrag(
      AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::leftMouseDown, {5, 5}, window->windowNumber(), 1));
  runUntilIdle();
  ASSERT_TRUE(window->isDragging());
  window->orderOut();
  EXPECT_FALSE(window->hasKeyReassertionTask());
  EXPECT_FALSE(window->hasKeyStatusVerificationTask());
  EXPECT_FALSE(window->isDragging());
  EXPECT_TRUE(window->hasLatchVerificationTask());
  // The page check ends by itself: the window is no longer visible.
  answerPageChecks(false);
  // One second gives the surviving page check time to get its "false" answer. It must not report a
  // lost latch for a hidden window, and the cancelled recovery must not log that it settled.
  runFor(1s);
  EXPECT_EQ(count("WebKit visibility latch was lost"), 0U);
  EXPECT_EQ(count("Main window key re-assertion settled"), 0U);
}

TEST_F(MainWindowRevealTests, closingAndWaitingForTheOcclusionReturnsAtOnceWhenHiddenAndWithinTheLimitOtherwise) {
  auto window = makeWindow();
  // Never revealed, so there is no occlusion change to wait for: the call finishes without closing
  // the window.
  auto hidden = MainActor::startTask([weak = std::weak_ptr<MainWindow>(window)]() -> Async<void> {
    auto closing = MainWindow::closeAndAwaitOcclusionChange(weak, 1s);
    co_await std::move(closing);
  });
  runUntilIdle();
  EXPECT_TRUE(hidden.isFinished());
  EXPECT_FALSE(window->isClosed());

  window->makeKeyAndOrderFront({}, firstScreen());
  runUntilIdle();
  ASSERT_TRUE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  // The world tells occlusion only after its delay; the wait ends by 1.1 s.
  screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::never});
  // No occlusion change will come under this policy, so the 1 s limit has to end the wait; 1100 ms
  // is that limit plus 100 ms of slack.
  auto start = time().continuous()->now();
  auto closing = MainActor::startTask([weak = std::weak_ptr<MainWindow>(window)]() -> Async<void> {
    auto closing = MainWindow::closeAndAwaitOcclusionChange(weak, 1s);
    co_await std::move(closing);
  });
  runUntilDone(closing, 2s);
  EXPECT_TRUE(window->isClosed());
  EXPECT_LE(time().continuous()->now().sinceOrigin - start.sinceOrigin, 1100ms);
}

TEST_F(MainWindowRevealTests, aRetiredWindowIsHiddenWithoutItsShortcut) {
  auto window = makeWindow();
  window->makeKeyAndOrderFront({}, firstScreen());
  window->retireForReplacement();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->alphaValue(), 0);
  EXPECT_EQ(window->shortcut(), std::nullopt);
}

// A desktop without screens.
class MainWindowWithoutScreensTests : public MainWindowFixture {
 protected:
  // The seed names no screens. firstScreen() takes the front of the screen list, which is empty
  // here, so tests of this class must not call it.
  MainWindowWithoutScreensTests()
      : MainWindowFixture(R"({"applications": [{"self": true, "name": "Tolvane", "activationPolicy": "accessory"}]})") {
  }
};

TEST_F(MainWindowWithoutScreensTests, aRevealWithoutAScreenKeepsTheFrameAndStillRevealsAndChecks) {
  ASSERT_TRUE(AppKit::NSScreen::screens().empty());
  auto window = makeWindow();
  window->makeKeyAndOrderFront();
  // Still the frame the window was made with: compact, at the origin. Having no screen skips the
  // placing but not the opacity, the key status or the two checks.
  EXPECT_EQ(window->frame(), (Foundation::CGRect{{0, 0}, {750, 64}}));
  EXPECT_EQ(window->alphaValue(), 1);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_TRUE(window->hasKeyStatusVerificationTask());
  EXPECT_TRUE(window->hasLatchVerificationTask());
}

TEST_F(MainWindowWithoutScreensTests, resettingThePositionWithoutAScreenOnlyLogs) {
  auto window = makeWindow();
  // A frame away from the origin, so that a reset that fell back to (0, 0) would be noticed.
  window->setFrame({{5, 6}, {750, 64}});
  window->resetPosition(false);
  EXPECT_EQ(window->frame(), (Foundation::CGRect{{5, 6}, {750, 64}}));
  EXPECT_EQ(count("Failed to reset main window position because no screen was found."), 1U);
}

}  // namespace
}  // namespace tolvane::testing
