/*
 * Shows, hides and retires the launcher window, and waits for changes of its occlusion state. A
 * reveal places the window, makes it opaque and resets the key-recovery state before it orders the
 * window front, then starts two delayed checks. Hiding keeps the position, cancels tasks that make
 * sense on screen only, and turns the window transparent again. awaitOcclusion() subscribes first,
 * then runs an action that says whether waiting is needed, and ends at the wanted state or at the
 * time-out.
 */
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

constexpr Duration kRevealOcclusionTolerance = 100ms;

// The textual form of an optional first responder.
std::string revealResponderDescription(const std::shared_ptr<AppKit::NSResponder>& responder) {
  if (!responder) return "nil";
  if (auto view = std::dynamic_pointer_cast<AppKit::NSView>(responder)) return view->className();
  if (std::dynamic_pointer_cast<AppKit::NSWindow>(responder)) return "MainWindow";
  return "NSResponder";
}

}  // namespace

void MainWindow::makeKeyAndOrderFront(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("MainWindow");
  // A null screen leaves the choice to the presentation mode.
  makeKeyAndOrderFront(sender, nullptr);
}

void MainWindow::makeKeyAndOrderFront(const AppKit::NSActionSender& sender, std::shared_ptr<AppKit::NSScreen> screen) {
  Dispatch::preconditionMainThread("MainWindow");
  // Returning here also leaves the reveal time and the recovery count alone, so repeated calls do
  // not grant new recoveries.
  if (isRevealed()) {
    mainWindowLog::debug("Main window reveal skipped, it is already visible",
                         [key = isKeyWindow()](Log::MessageEvent& event) { event.metadata().set("Key", key); });
    return;
  }
  mainWindowLog::debug("Main window will reveal", [this](Log::MessageEvent& event) {
    event.metadata().set("Web View Holds Focus", webViewHoldsFocus());
    event.metadata().set("First Responder", revealResponderDescription(firstResponder()));
  });
  if (!screen) screen = MacOSUI::NSWindow::screen(presentationMode_);
  // If no screen is found either way, the window stays where it was.
  if (screen) place(*screen);
  setAlphaValue(1);
  // Both values are set before the window is ordered front, because becomeKeyWindow() and
  // resignKey() read them and may run during that call.
  lastRevealUptime_ = environment_.clock->now();
  spuriousKeyRevokeRecoveries_ = 0;
  WebViewPanel::makeKeyAndOrderFront(sender);
  restart(keyStatusVerificationTask_, &MainWindow::verifyKeyboardFocusAfterReveal);
  restart(latchVerificationTask_, &MainWindow::verifyPersistentWebKitVisibilityAfterShow);
}

void MainWindow::orderOut(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("MainWindow");
  if (!isVisible()) return;
  // An open sheet keeps the launcher on screen, so callers cannot assume that it is hidden when
  // this returns.
  if (attachedSheet()) {
    mainWindowLog::debug("Main window order out aborted because there are still sheets open.");
    return;
  }
  // A page still starting has not been placed by the user: nothing to keep.
  if (webView()->loadState() == WebView::LoadState::ready) (void)updateCachedPosition();
  // The latch check is not in this list; it ends by itself once it finds the window no longer
  // revealed.
  cancel(keyReassertionTask_);
  cancel(keyStatusVerificationTask_);
  cancel(draggingTask_);
  setAlphaValue(0);
  AppKit::NSWindow::orderOut(sender);
}

// `act` returns true if the wanted state is still to come. On false the coroutine ends at once
// instead of waiting for a notification that may not arrive.
Async<void> MainWindow::awaitOcclusion(std::weak_ptr<MainWindow> weak, bool target, Duration timeout,
                                       std::function<bool(MainWindow&)> act) {
  auto window = weak.lock();
  if (!window) co_return;
  // Subscribed before `act`, so no change is missed.
  auto made = AsyncStream<bool>::makeStream();
  auto stream = made.first;
  auto continuation = made.second;
  auto center = Foundation::NotificationCenter::defaultCenter();
  std::shared_ptr<const void> object = std::static_pointer_cast<const AppKit::NSWindow>(window);
  auto token = center->addObserver(
      Foundation::Notification::Name(AppKit::NSWindowDidChangeOcclusionStateNotification), object,
      [weak, continuation](const Foundation::Notification&) {
        // The state is read when the notification arrives; a window that is gone counts as not
        // visible.
        auto observed = weak.lock();
        continuation.yield(observed && observed->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
      });
  // The destructor removes the observer on every way out, including the early return, the time-out
  // and an exception that is not caught here.
  struct Unsubscribe {
    std::shared_ptr<Foundation::NotificationCenter> center;
    Foundation::NotificationCenter::ObserverToken token;
    ~Unsubscribe() { center->removeObserver(token); }
  } unsubscribe{center, token};
  bool waiting = act(*window);
  auto clock = window->environment_.clock;
  // The wait must not keep the window alive.
  window.reset();
  if (!waiting) co_return;
  try {
    auto reached = [stream, target]() -> Async<void> {
      // A change to the opposite state is skipped, and the end of the stream also ends the wait.
      while (auto visible = co_await stream.next()) {
        if (*visible == target) co_return;
      }
    };
    auto timed = withTaskTimeout(timeout, kRevealOcclusionTolerance, clock, std::move(reached));
    co_await std::move(timed);
  } catch (const TimeoutError&) {
    // A time-out ends the wait silently.
  }
}

Async<void> MainWindow::closeAndAwaitOcclusionChange(std::weak_ptr<MainWindow> weak, Duration timeout) {
  {
    auto window = weak.lock();
    if (!window || !window->isVisible()) co_return;
  }
  auto waiting = awaitOcclusion(weak, false, timeout, [](MainWindow& window) {
    window.close();
    // Waits only if the close took effect while the system still reports the window as visible. If
    // that state has already changed, no further notification is due and the wait would run to its
    // time-out.
    return !window.isVisible() && window.occlusionState().contains(AppKit::NSWindowOcclusionState::visible());
  });
  co_await std::move(waiting);
}

void MainWindow::retireForReplacement(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("MainWindow");
  // Frees the shortcut, so that a replacement window can subscribe it.
  setShortcut(std::nullopt);
  cancel(draggingTask_);
  setAlphaValue(0);
  // Goes past the class's own orderOut(), so an attached sheet does not stop it and no position is
  // cached.
  AppKit::NSWindow::orderOut(sender);
}

}  // namespace tolvane::WebViewWindows
