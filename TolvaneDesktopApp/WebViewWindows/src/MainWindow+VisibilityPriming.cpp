/*
 * Makes WebKit treat the launcher's page as visible before the user opens the window, and checks
 * after a reveal that this still holds. Priming orders the window in without revealing it, waits
 * for it to become occlusion-visible, then polls the page until it reports itself visible and
 * orders the window out again. The user may open the launcher during any of these waits, so the
 * window is ordered out only if it is not revealed by then. The check after a reveal does no more
 * than log.
 */
#include <boost/asio/post.hpp>
#include <utility>

#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

// The page's own answer whether it is visible.
constexpr const char* kPageVisibilityScript = "document.visibilityState === 'visible' && !document.hidden";
constexpr Duration kPrimingOcclusionWait = 1s;
constexpr Duration kPrimingPollInterval = 100ms;
// Checks in the loop after the first one; one final check follows.
constexpr int kPrimingLoopChecks = 14;
constexpr Duration kLatchCheckDelay = 500ms;

// Pauses on `clock`; a cancelled pause ends early and is not an error.
Async<void> primingPause(std::shared_ptr<const Clock> clock, Duration duration, std::optional<Duration> tolerance) {
  try {
    co_await clock->sleep(duration, tolerance);
  } catch (const Foundation::CancellationError&) {
    // The checks after the pause decide.
  }
}

// Resumes in the next turn of the main loop.
Async<void> awaitNextRunLoopTurn() {
  auto body = [](Continuation<void> continuation) {
    // Posting, rather than resuming directly, lets the current turn of the main loop finish first.
    boost::asio::post(MainActor::executor(), [continuation] { continuation.resume(); });
  };
  auto turning = withCheckedContinuation<void>("awaitNextRunLoopTurn()", std::move(body));
  co_await std::move(turning);
}

bool primingOcclusionVisible(const AppKit::NSWindow& window) {
  return window.occlusionState().contains(AppKit::NSWindowOcclusionState::visible());
}

}  // namespace

Async<bool> MainWindow::pageReportsVisible(std::weak_ptr<MainWindow> weak) {
  auto window = weak.lock();
  if (!window) co_return false;
  auto view = window->webView();
  // The callback needs just the view, so the window is not kept alive while the script runs.
  window.reset();
  // The engine answers every evaluation once, on the main thread.
  auto body = [view](Continuation<bool> continuation) {
    view->evaluateJavaScript(kPageVisibilityScript, [continuation](std::optional<WebKit::ScriptValue> result,
                                                                   std::optional<Foundation::NSError> error) {
      // An error, a missing result and a value that is not a boolean all count as not visible.
      const bool* flag = (!error && result) ? result->get<bool>() : nullptr;
      continuation.resume(flag != nullptr && *flag);
    });
  };
  auto evaluating = withCheckedContinuation<bool>("pageReportsVisible()", std::move(body));
  bool answer = co_await std::move(evaluating);
  co_return answer;
}

Async<bool> MainWindow::waitForPageVisibility(std::weak_ptr<MainWindow> weak) {
  std::shared_ptr<const Clock> clock;
  if (auto window = weak.lock()) clock = window->environment_.clock;
  if (!clock) co_return false;
  // The counter runs from 0 to 14, which gives 15 checks, each followed by a 100 ms pause if it
  // fails. The last check after the loop is the sixteenth, about 1.5 seconds after the start plus
  // the time the scripts take.
  for (int counter = 0;; ++counter) {
    {
      auto window = weak.lock();
      // False stands for a vanished window as well as for a page that stayed hidden; the caller
      // locks the window again to tell them apart.
      if (!window) co_return false;
      // Revealed for real meanwhile.
      if (window->isRevealed()) co_return true;
      // Repeated in each round, so a window that was ordered out between two checks comes back.
      window->orderFrontRegardless();
    }
    auto checking = pageReportsVisible(weak);
    if (co_await std::move(checking)) co_return true;
    auto pausing = primingPause(clock, kPrimingPollInterval, Duration::zero());
    co_await std::move(pausing);
    if (counter == kPrimingLoopChecks) {
      auto last = pageReportsVisible(weak);
      co_return co_await std::move(last);
    }
  }
}

Async<void> MainWindow::primePersistentWebKitVisibility(std::weak_ptr<MainWindow> weak) {
  auto window = weak.lock();
  if (!window || window->isRevealed()) co_return;
  window->orderFrontRegardless();
  window.reset();
  // A window that is already visible skips the wait. A time-out is not reported either, so the
  // polling below runs in both cases.
  auto occluding = awaitOcclusion(weak, true, kPrimingOcclusionWait,
                                  [](MainWindow& primed) { return !primingOcclusionVisible(primed); });
  co_await std::move(occluding);
  auto polling = waitForPageVisibility(weak);
  bool visible = co_await std::move(polling);
  if (visible) {
    // The window is locked again after this extra turn, since it may have been closed or revealed
    // in the meantime.
    auto turning = awaitNextRunLoopTurn();
    co_await std::move(turning);
    window = weak.lock();
    // The platform's order-out: no position is saved, alpha stays 0.
    if (window && !window->isRevealed()) window->AppKit::NSWindow::orderOut();
    co_return;
  }
  window = weak.lock();
  if (!window) co_return;
  // The page stayed hidden, and the occlusion state decides. A window the system counts as visible
  // is ordered out; one that never got there stays in, so a later change can still reach the page.
  if (primingOcclusionVisible(*window)) {
    mainWindowLog::warning(
        "Main window page stayed hidden while priming despite becoming occlusion-visible; ordering it back out to "
        "avoid leaking a transparent window on screen.");
    if (!window->isRevealed()) window->AppKit::NSWindow::orderOut();
    co_return;
  }
  mainWindowLog::warning(
      "Main window page stayed hidden while priming and never became occlusion-visible; leaving transparent window "
      "on screen until a later visibility transition.");
}

Async<void> MainWindow::verifyPersistentWebKitVisibilityAfterShow(std::weak_ptr<MainWindow> weak) {
  std::shared_ptr<const Clock> clock;
  if (auto window = weak.lock()) clock = window->environment_.clock;
  if (!clock) co_return;
  auto pausing = primingPause(clock, kLatchCheckDelay, std::nullopt);
  co_await std::move(pausing);
  {
    auto window = weak.lock();
    // The pause swallows a cancellation, so it is tested here together with a window hidden during
    // the delay.
    if (!window || CurrentTask::isCancelled() || !window->isRevealed()) co_return;
  }
  auto checking = pageReportsVisible(weak);
  if (co_await std::move(checking)) co_return;
  auto window = weak.lock();
  // The script takes time, and a window hidden meanwhile rightly has a hidden page, so it causes
  // no warning.
  if (window && window->isRevealed()) {
    mainWindowLog::warning(
        "Main window page still reports hidden after show; WebKit visibility latch was lost while the window was "
        "hidden.");
  }
}

}  // namespace tolvane::WebViewWindows
