/*
 * Runs the launcher's visibility priming against a scripted page whose answer to the visibility
 * script a test can pick, then reads back what the window did. A test makes the window, sets the
 * answer where it matters, starts the priming as a task and runs the fixture's loop until that
 * task ends. The outcome shows in the window's visible and alpha state, in how often the page was
 * asked and in the logged messages. The last test starts no priming and watches the check that
 * follows a reveal.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "MainWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;

// With the launch's exchange installed, as the program runs.
class MainWindowVisibilityPrimingTests : public MainWindowFixture {
 protected:
  MainWindowVisibilityPrimingTests() {
    // gtest builds a new fixture for each test, so this runs before each test body and ahead of
    // the window it makes.
    onMain([] { NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility(); });
  }
  std::shared_ptr<ScriptedPage> page() const { return content_->pages.front(); }
  // The task captures the window weakly, so this capture does not keep it alive while the priming
  // waits.
  Task<void> prime(const std::shared_ptr<MainWindow>& window) {
    return MainActor::startTask([weak = std::weak_ptr<MainWindow>(window)]() -> Async<void> {
      auto priming = MainWindow::primePersistentWebKitVisibility(weak);
      co_await std::move(priming);
    });
  }
  // Compares whole strings, so the script here must match the one the window evaluates character
  // for character to be counted.
  std::size_t pageChecks() const {
    std::size_t checks = 0;
    for (const auto& source : page()->evaluated()) {
      checks += source == "document.visibilityState === 'visible' && !document.hidden" ? 1 : 0;
    }
    return checks;
  }
};

TEST_F(MainWindowVisibilityPrimingTests, aPageVisibleAtTheFirstCheckIsOrderedOutOneTurnLaterAtAlphaZero) {
  auto window = makeWindow();
  page()->result = true;
  auto priming = prime(window);
  runUntilDone(priming, 2s);
  EXPECT_EQ(pageChecks(), 1U);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->alphaValue(), 0);
  EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*firstScreen()));
}

TEST_F(MainWindowVisibilityPrimingTests, theLaunchersHidesNeverReachItsPage) {
  auto window = makeWindow();
  EXPECT_TRUE(NSWindow::hasPersistentWebKitVisibility(*window));
  window->makeKeyAndOrderFront({}, firstScreen());
  runUntilIdle();
  auto heard = page()->visibility;
  onMain([&] {
    window->miniaturize();
    // The qualified call skips virtual dispatch, so AppKit's own hide runs and not an override in
    // MainWindow.
    window->AppKit::NSWindow::orderOut();
  });
  runUntilIdle();
  EXPECT_EQ(page()->visibility, heard);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowVisibilityPrimingTests, anAlreadyVisibleWindowIsLeftAlone) {
  auto window = makeWindow();
  window->makeKeyAndOrderFront({}, firstScreen());
  // A baseline rather than zero, because the reveal above may already have asked the page.
  auto checksBefore = pageChecks();
  auto priming = prime(window);
  runUntilDone(priming, 1s);
  EXPECT_EQ(pageChecks(), checksBefore);
  EXPECT_TRUE(window->isRevealed());
}

TEST_F(MainWindowVisibilityPrimingTests, aRevealDuringThePollingWins) {
  auto window = makeWindow();
  page()->result = false;
  auto priming = prime(window);
  runFor(350ms);
  // The priming must still be polling here, or the reveal below would have nothing to win against.
  ASSERT_FALSE(priming.isFinished());
  window->makeKeyAndOrderFront({}, firstScreen());
  runUntilDone(priming, 2s);
  EXPECT_TRUE(window->isRevealed());
  EXPECT_EQ(count("stayed hidden while priming"), 0U);
}

TEST_F(MainWindowVisibilityPrimingTests, aPageThatStaysHiddenIsOrderedBackOutWhenTheWindowBecameOcclusionVisible) {
  auto window = makeWindow();
  page()->result = false;
  auto priming = prime(window);
  runUntilDone(priming, 3s);
  // With the page answering hidden each time, the polling has to give up by itself after 16
  // checks.
  EXPECT_EQ(pageChecks(), 16U);
  EXPECT_EQ(count("Main window page stayed hidden while priming despite becoming occlusion-visible; ordering it back "
                  "out to avoid leaking a transparent window on screen."),
            1U);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowVisibilityPrimingTests, aWindowThatNeverBecameOcclusionVisibleStaysOrderedInTransparent) {
  screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::never});
  auto window = makeWindow();
  page()->result = false;
  auto priming = prime(window);
  runUntilDone(priming, 4s);
  EXPECT_EQ(count("Main window page stayed hidden while priming and never became occlusion-visible; leaving "
                  "transparent window on screen until a later visibility transition."),
            1U);
  // Still ordered in, yet at alpha 0: the window is on screen without being seen.
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->alphaValue(), 0);
}

TEST_F(MainWindowVisibilityPrimingTests, aLostLatchIsReportedHalfASecondAfterTheRevealButNotAfterAHide) {
  auto window = makeWindow();
  page()->result = false;
  window->makeKeyAndOrderFront({}, firstScreen());
  // Stops 1 ms short of the half second, so the next step pins the exact moment of the report.
  runFor(499ms);
  EXPECT_EQ(count("WebKit visibility latch was lost"), 0U);
  runFor(1ms);
  EXPECT_EQ(count("Main window page still reports hidden after show; WebKit visibility latch was lost while the "
                  "window was hidden."),
            1U);
  window->orderOut();
  window->makeKeyAndOrderFront({}, firstScreen());
  runFor(100ms);
  // Hidden 100 ms after the second reveal, so its check must not report; the total stays at the 1
  // from the first.
  window->orderOut();
  runFor(1s);
  EXPECT_EQ(count("WebKit visibility latch was lost"), 1U);
}

}  // namespace
}  // namespace tolvane::testing
