/*
 * Checks how waits on a web view's load state end, and how a controller's loadIfNeeded builds on
 * them. The states rise from starting through initialized to ready, and a wait gives true once the
 * state is at least its minimum. Time-out, cancellation, reload, destruction of the view or a
 * missing URL give false. A test starts the wait as a main-actor task, calls runUntilIdle so that
 * the waiter is registered, and then changes the state, moves the clock or removes the view.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using LoadState = WebView::LoadState;

class WebViewLoadStateTests : public WebViewHostFixture {
 protected:
  // A wait started as a task on the main actor.
  Task<bool> wait(const std::shared_ptr<WebView>& view, LoadState minimum, std::optional<Duration> timeout) {
    // The task holds the view weakly, so a wait that has not started yet does not keep it alive
    // either.
    std::weak_ptr<WebView> weak = view;
    return MainActor::startTask([weak, minimum, timeout]() -> Async<bool> {
      auto page = weak.lock();
      if (!page) co_return false;
      // Without a timeout the overload with no limit is used, and such a wait ends only through a
      // state change, cancellation, reload or the view's end.
      auto waiting = timeout ? page->waitForLoadState(minimum, *timeout) : page->waitForLoadState(minimum);
      // The strong reference must go before the task suspends. Kept in the coroutine, it would
      // hold the view for as long as the wait lasts, and the destruction test could never see the
      // view end.
      page.reset();
      co_return co_await std::move(waiting);
    });
  }
};

TEST_F(WebViewLoadStateTests, withoutAURLEveryWaitIsFalseAtOnce) {
  auto view = WebView::make(FrontendIdentifier::notes, std::make_shared<WebViewConfiguration>(), time().continuous());
  // The state is already ready, so the false results below show that the missing URL decides
  // before the state is looked at.
  view->advanceLoadState(LoadState::ready);
  auto plain = wait(view, LoadState::initialized, std::nullopt);
  auto timed = wait(view, LoadState::ready, 30s);
  runUntilIdle();
  // Both waits must be finished without the clock having been moved, including the one with a
  // limit of 30 seconds.
  ASSERT_TRUE(plain.isFinished());
  ASSERT_TRUE(timed.isFinished());
  EXPECT_FALSE(runUntilDone(plain));
  EXPECT_FALSE(runUntilDone(timed));
  EXPECT_EQ(view->loadStateWaiterCount(), 0U);
}

TEST_F(WebViewLoadStateTests, readySatisfiesAnInitializedWait) {
  auto view = makeController(FrontendIdentifier::notes)->webView();
  ASSERT_TRUE(view->url());
  auto waiting = wait(view, LoadState::initialized, std::nullopt);
  runUntilIdle();
  EXPECT_FALSE(waiting.isFinished());
  // The state jumps from starting (0) to ready (2) without passing initialized (1); the waiter is
  // released because 2 is at least 1.
  view->advanceLoadState(LoadState::ready);
  EXPECT_TRUE(runUntilDone(waiting));
  // Reporting initialized afterwards changes nothing.
  view->advanceLoadState(LoadState::initialized);
  EXPECT_EQ(view->loadState(), LoadState::ready);
}

TEST_F(WebViewLoadStateTests, aWaiterForAHigherStateStays) {
  auto view = makeController(FrontendIdentifier::notes)->webView();
  // The higher wait is registered first, so releasing the second one also shows that waiters are
  // judged by their minimum, not by their place in line.
  auto forReady = wait(view, LoadState::ready, std::nullopt);
  auto forInitialized = wait(view, LoadState::initialized, std::nullopt);
  runUntilIdle();
  view->advanceLoadState(LoadState::initialized);
  EXPECT_TRUE(runUntilDone(forInitialized));
  EXPECT_FALSE(forReady.isFinished());
  EXPECT_EQ(view->loadStateWaiterCount(), 1U);
  view->advanceLoadState(LoadState::ready);
  EXPECT_TRUE(runUntilDone(forReady));
}

TEST_F(WebViewLoadStateTests, twoTimeOutsEndApart) {
  auto view = makeController(FrontendIdentifier::notes)->webView();
  auto shortWait = wait(view, LoadState::ready, 5s);
  auto longWait = wait(view, LoadState::ready, 30s);
  runUntilIdle();
  // Exactly the shorter limit passes, which ends one wait and leaves the other with 25 seconds to
  // go.
  runFor(5s);
  ASSERT_TRUE(shortWait.isFinished());
  EXPECT_FALSE(runUntilDone(shortWait));
  EXPECT_FALSE(longWait.isFinished());
  // The first removed only its own waiter.
  EXPECT_EQ(view->loadStateWaiterCount(), 1U);
  // The clock now stands at 15 seconds, well before the 30-second deadline, so the true result
  // comes from the ready state.
  runFor(10s);
  view->advanceLoadState(LoadState::ready);
  EXPECT_TRUE(runUntilDone(longWait));
}

TEST_F(WebViewLoadStateTests, aLongWaitTimesOutAtItsDeadline) {
  auto view = makeController(FrontendIdentifier::notes)->webView();
  auto waiting = wait(view, LoadState::initialized, 30s);
  runUntilIdle();
  // Checked on both sides of the limit: at 29 seconds the wait is still open, and one second later
  // it is over.
  runFor(29s);
  EXPECT_FALSE(waiting.isFinished());
  runFor(1s);
  ASSERT_TRUE(waiting.isFinished());
  EXPECT_FALSE(runUntilDone(waiting));
  EXPECT_EQ(view->loadStateWaiterCount(), 0U);
}

TEST_F(WebViewLoadStateTests, cancellingTheWaitingTaskEndsItWithFalse) {
  auto view = makeController(FrontendIdentifier::notes)->webView();
  auto waiting = wait(view, LoadState::ready, std::nullopt);
  runUntilIdle();
  // Cancelling yields an ordinary false and takes the waiter off the view's list, so a later state
  // change finds nothing to resume.
  waiting.cancel();
  EXPECT_FALSE(runUntilDone(waiting));
  EXPECT_EQ(view->loadStateWaiterCount(), 0U);
}

TEST_F(WebViewLoadStateTests, aReloadEndsEveryWaiterWithFalseAndANewWaitWaitsForTheNewPage) {
  auto controller = makeController(FrontendIdentifier::notes);
  auto view = controller->webView();
  // Starting from initialized makes the reset visible: after the reload the state has to be back
  // at starting.
  view->advanceLoadState(LoadState::initialized);
  auto first = wait(view, LoadState::ready, std::nullopt);
  auto second = wait(view, LoadState::ready, 30s);
  runUntilIdle();
  view->reload();
  runUntilIdle();
  EXPECT_FALSE(runUntilDone(first));
  EXPECT_FALSE(runUntilDone(second));
  EXPECT_EQ(view->loadState(), LoadState::starting);
  // The old page had already reached initialized. This wait staying open shows that a reload
  // discards that progress and that the new page must report for itself.
  auto again = wait(view, LoadState::initialized, std::nullopt);
  runUntilIdle();
  EXPECT_FALSE(again.isFinished());
  view->advanceLoadState(LoadState::initialized);
  EXPECT_TRUE(runUntilDone(again));
}

TEST_F(WebViewLoadStateTests, theViewsDestructionEndsEveryWaiterWithFalse) {
  auto controller = makeController(FrontendIdentifier::notes);
  auto view = controller->webView();
  auto first = wait(view, LoadState::ready, std::nullopt);
  auto second = wait(view, LoadState::initialized, 30s);
  runUntilIdle();
  // Both references have to be dropped, the test's own and the controller's, before the view can
  // be destroyed. The tasks outlive it and still deliver their results.
  view.reset();
  controller.reset();
  runUntilIdle();
  EXPECT_FALSE(runUntilDone(first));
  EXPECT_FALSE(runUntilDone(second));
}

TEST_F(WebViewLoadStateTests, rawValues) {
  EXPECT_EQ(rawValue(LoadState::starting), 0);
  EXPECT_EQ(rawValue(LoadState::ready), 2);
  EXPECT_EQ(loadStateFromRawValue(1), LoadState::initialized);
  // Values just outside 0 to 2, on either side, give nullopt and are not clamped to a state.
  EXPECT_EQ(loadStateFromRawValue(3), std::nullopt);
  EXPECT_EQ(loadStateFromRawValue(-1), std::nullopt);
}

}  // namespace
}  // namespace tolvane::testing

namespace tolvane::testing {
namespace {

class WebViewLoadIfNeededTests : public WebViewHostFixture {
 protected:
  // Unlike the wait helper above, the task keeps its strong reference while suspended, so the
  // controller lives at least until loadIfNeeded returns.
  Task<bool> loadIfNeeded(const std::shared_ptr<WebViewController>& controller, Duration limit) {
    std::weak_ptr<WebViewController> weak = controller;
    return MainActor::startTask([weak, limit]() -> Async<bool> {
      auto owner = weak.lock();
      if (!owner) co_return false;
      co_return co_await owner->loadIfNeeded(WebView::LoadState::ready, limit);
    });
  }
};

// The page shown already is not loaded again; another address is replaced
// by the page's own; the wait ends when ready or at the limit.
TEST_F(WebViewLoadIfNeededTests, loadsOnlyAnotherAddressAndWaitsUntilReadyOrTheLimit) {
  using namespace std::chrono_literals;
  auto controller = makeController(FrontendIdentifier::main);
  auto page = lastPage();
  // Making the controller has already loaded the page once; the later load counts build on this
  // one.
  ASSERT_EQ(page->loads().size(), 1U);
  auto waiting = loadIfNeeded(controller, 30s);
  runFor(29s);
  EXPECT_FALSE(waiting.isFinished());
  EXPECT_EQ(page->loads().size(), 1U);
  // One second before the limit the page becomes ready, and the load count of 1 checked above
  // shows that the call only waited.
  onMain([&] { controller->webView()->advanceLoadState(WebView::LoadState::ready); });
  EXPECT_TRUE(runUntilDone(waiting));

  // A copy, taken before further loads are added to the list it comes from.
  auto own = page->loads().front();
  onMain(
      [&] { controller->webView()->loadRequest(Foundation::URLRequest(*Foundation::URL::fromString("about:blank"))); });
  runUntilIdle();
  auto timedOut = loadIfNeeded(controller, 30s);
  // One second past the limit. The earlier ready state belonged to the page before about:blank and
  // does not satisfy this wait.
  runFor(31s);
  ASSERT_TRUE(timedOut.isFinished());
  EXPECT_FALSE(runUntilDone(timedOut));
  // Three loads in all: the initial one, about:blank, and the page's own address requested again
  // by loadIfNeeded.
  ASSERT_EQ(page->loads().size(), 3U);
  EXPECT_EQ(page->loads().back(), own);
}

}  // namespace
}  // namespace tolvane::testing
