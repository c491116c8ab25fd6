/*
 * Decides what happens when the launcher loses key status, and checks that a reveal ended with
 * keyboard focus in the web view. A visible window that resigns key is normally ordered out, but a
 * loss soon after a reveal starts reassertKey() instead, a limited number of times until the next
 * reveal resets the counter. That task tells a hand-off to another window from a stray loss, asks
 * for key again and hides the window if this fails. The coroutines hold the window weakly while
 * they pause, then check that it still exists and is revealed.
 */
#include <cmath>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

// A revoke this soon after a reveal is taken for spurious (250 ms counts).
constexpr std::int64_t kSpuriousRevokeWindowMilliseconds = 250;
// A third loss inside the time window hides the launcher, which bounds a contest over key status.
constexpr int kRecoveriesPerReveal = 2;
// The first pause lets a hand-off finish before the key window is read; the second lets
// makeKeyWindow() take effect before its result is judged.
constexpr Duration kPauseBeforeReassertion = 16ms;
constexpr Duration kPauseAfterReassertion = 50ms;
constexpr Duration kFocusCheckDelay = 250ms;

std::string keyRecoveryKeyWindowTitle() {
  auto key = AppKit::NSApplication::shared()->keyWindow();
  return key ? key->title() : "none";
}

std::string keyRecoveryFrontmostApp() {
  auto front = AppKit::NSWorkspace::shared().frontmostApplication();
  // An application without a bundle identifier is logged like no application at all.
  if (!front || !front->bundleIdentifier) return "none";
  return *front->bundleIdentifier;
}

void keyRecoverySetSinceReveal(Log::MessageEvent& event, std::optional<std::int64_t> milliseconds) {
  event.metadata().set("Since Reveal (ms)",
                       milliseconds ? std::optional<Log::MetadataValue>(*milliseconds) : std::nullopt);
}

std::string keyRecoveryResponderDescription(const std::shared_ptr<AppKit::NSResponder>& responder) {
  if (!responder) return "nil";
  if (auto view = std::dynamic_pointer_cast<AppKit::NSView>(responder)) return view->className();
  // AppKit makes a window its own first responder when no view has focus, so this answer means
  // that nothing inside the window has it.
  if (std::dynamic_pointer_cast<AppKit::NSWindow>(responder)) return "MainWindow";
  return "NSResponder";
}

// Pauses on `clock`; a cancelled pause ends early without ending the task.
Async<void> keyRecoveryPause(std::shared_ptr<const Clock> clock, Duration duration) {
  try {
    co_await clock->sleep(duration);
  } catch (const Foundation::CancellationError&) {
    // The caller checks for cancellation right after.
  }
}

// Pauses `duration` on the window's clock, then returns the window while it
// exists, is visible and the task was not cancelled; none otherwise.
Async<std::shared_ptr<WebViewWindows::MainWindow>> keyRecoveryPauseThenVisible(
    std::weak_ptr<WebViewWindows::MainWindow> weak, std::shared_ptr<const Clock> clock, Duration duration) {
  auto pausing = keyRecoveryPause(std::move(clock), duration);
  co_await std::move(pausing);
  // Locked after the pause, not before, so that a waiting task does not keep the window alive.
  auto window = weak.lock();
  // keyRecoveryPause() swallows the cancellation, so it has to be tested here.
  if (!window || CurrentTask::isCancelled() || !window->isRevealed()) co_return nullptr;
  co_return window;
}

}  // namespace

bool MainWindow::webViewHoldsFocus() const {
  auto view = std::dynamic_pointer_cast<AppKit::NSView>(firstResponder());
  // A first responder that is not a view, such as the window itself, counts as no focus in the
  // page.
  if (!view) return false;
  auto controller = webViewController();
  if (!controller) return false;
  auto webView = controller->webView();
  // Focus may rest on a view nested inside the web view, so descendants count as well.
  return view == webView || view->isDescendantOf(*webView);
}

std::optional<std::int64_t> MainWindow::millisecondsSinceReveal() const {
  // Without a reveal there is no elapsed time, and resignKey() then does not treat the loss as
  // spurious.
  if (!lastRevealUptime_) return std::nullopt;
  auto elapsed = environment_.clock->now().sinceOrigin - lastRevealUptime_->sinceOrigin;
  // Nanoseconds of an int64 give milliseconds well inside its range.
  auto milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  // Rounds to the nearest millisecond: 250.4 ms becomes 250 and still allows a recovery, 250.6 ms
  // becomes 251 and does not.
  return static_cast<std::int64_t>(std::llround(milliseconds));
}

void MainWindow::reportMissingWebViewFirstResponder() {
  auto controller = webViewController();
  // A web view that is not yet in the view hierarchy cannot hold focus, so no warning is due.
  if (!controller || !controller->webView()->superview()) return;
  if (webViewHoldsFocus()) return;
  mainWindowLog::warning("Main window became key without keyboard focus in the web view",
                         [this](Log::MessageEvent& event) {
                           event.metadata().set("First Responder", keyRecoveryResponderDescription(firstResponder()));
                           keyRecoverySetSinceReveal(event, millisecondsSinceReveal());
                         });
}

void MainWindow::resignKey(bool keepWindowVisible) {
  Dispatch::preconditionMainThread("MainWindow");
  WebViewPanel::resignKeyWindow();
  // Read once, so that the logged time and the one the decision below uses agree.
  auto sinceReveal = millisecondsSinceReveal();
  mainWindowLog::debug("Main window resigned key", [&](Log::MessageEvent& event) {
    keyRecoverySetSinceReveal(event, sinceReveal);
    event.metadata().set("Recoveries", static_cast<std::int64_t>(spuriousKeyRevokeRecoveries_));
    event.metadata().set("Keep Visible", keepWindowVisible);
    event.metadata().set("New Key Window", keyRecoveryKeyWindowTitle());
    event.metadata().set("Frontmost App", keyRecoveryFrontmostApp());
    event.metadata().set("App Active", AppKit::NSApplication::shared()->isActive());
  });
  if (!isVisible() || keepWindowVisible) return;
  // At 180 ms with one recovery used, a second one starts. At 180 ms with two used, or at 300 ms,
  // the window is ordered out.
  if (sinceReveal && *sinceReveal <= kSpuriousRevokeWindowMilliseconds &&
      spuriousKeyRevokeRecoveries_ < kRecoveriesPerReveal) {
    recoverFromSpuriousKeyRevoke();
    return;
  }
  orderOut(std::static_pointer_cast<AppKit::NSWindow>(shared_from_this()));
}

void MainWindow::recoverFromSpuriousKeyRevoke() {
  // Counted before the record is written, so the first attempt is logged as 1.
  spuriousKeyRevokeRecoveries_ += 1;
  mainWindowLog::warning("Main window lost key right after a reveal, asking for it back",
                         [this](Log::MessageEvent& event) {
                           event.metadata().set("Attempt", static_cast<std::int64_t>(spuriousKeyRevokeRecoveries_));
                           keyRecoverySetSinceReveal(event, millisecondsSinceReveal());
                           event.metadata().set("Frontmost App", keyRecoveryFrontmostApp());
                         });
  // The task is stored in keyReassertionTask_, which orderOut() cancels, so a window hidden
  // meanwhile is not made key again.
  restart(keyReassertionTask_, &MainWindow::reassertKey);
}

Async<void> MainWindow::reassertKey(std::weak_ptr<MainWindow> weak) {
  std::shared_ptr<const Clock> clock;
  // The clock is copied out so that the pauses need no reference to the window; if the window is
  // already gone, the task ends.
  if (auto window = weak.lock()) clock = window->environment_.clock;
  if (!clock) co_return;
  auto pausing = keyRecoveryPauseThenVisible(weak, clock, kPauseBeforeReassertion);
  auto window = co_await std::move(pausing);
  // Key status may have come back by itself during the pause.
  if (!window || window->isKeyWindow()) co_return;
  auto key = AppKit::NSApplication::shared()->keyWindow();
  // keyWindow() knows this application's windows only. Another one there means that focus moved on
  // purpose, so the launcher hides; null means no window of the application is key, and the
  // launcher asks again.
  if (key && key.get() != static_cast<AppKit::NSWindow*>(window.get())) {
    mainWindowLog::debug(
        "Main window key revoke was a hand-off, hiding",
        [title = key->title()](Log::MessageEvent& event) { event.metadata().set("New Key Window", title); });
    // orderOut() also cancels keyReassertionTask_, the task running here, so nothing is awaited
    // after it.
    window->orderOut(std::static_pointer_cast<AppKit::NSWindow>(window));
    co_return;
  }
  window->makeKeyWindow();
  // Releases the window for the second pause.
  window.reset();
  auto settling = keyRecoveryPauseThenVisible(weak, clock, kPauseAfterReassertion);
  window = co_await std::move(settling);
  if (!window) co_return;
  mainWindowLog::debug("Main window key re-assertion settled", [&window](Log::MessageEvent& event) {
    event.metadata().set("Key", window->isKeyWindow());
    event.metadata().set("Web View Holds Focus", window->webViewHoldsFocus());
  });
  // Asking did not help, so the loss is now handled like an ordinary one.
  if (!window->isKeyWindow()) window->orderOut(std::static_pointer_cast<AppKit::NSWindow>(window));
}

Async<void> MainWindow::verifyKeyboardFocusAfterReveal(std::weak_ptr<MainWindow> weak) {
  std::shared_ptr<const Clock> clock;
  if (auto window = weak.lock()) clock = window->environment_.clock;
  if (!clock) co_return;
  auto pausing = keyRecoveryPauseThenVisible(weak, clock, kFocusCheckDelay);
  auto window = co_await std::move(pausing);
  // Nothing is logged for a window that was hidden during the delay. A window still shown needs
  // both key status and focus in the web view to pass.
  if (!window || (window->isKeyWindow() && window->webViewHoldsFocus())) co_return;
  mainWindowLog::warning("Main window reveal did not settle with keyboard focus", [&window](Log::MessageEvent& event) {
    auto& metadata = event.metadata();
    metadata.set("Key", window->isKeyWindow());
    metadata.set("Web View Holds Focus", window->webViewHoldsFocus());
    metadata.set("Alpha", window->alphaValue());
    metadata.set("App Active", AppKit::NSApplication::shared()->isActive());
    metadata.set("Actual Key Window", keyRecoveryKeyWindowTitle());
    metadata.set("Frontmost App", keyRecoveryFrontmostApp());
    metadata.set("First Responder", keyRecoveryResponderDescription(window->firstResponder()));
    metadata.set("Display Mode", std::string(rawValue(window->displayMode())));
  });
}

}  // namespace tolvane::WebViewWindows
