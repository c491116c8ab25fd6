/*
 * Implements a page's web view: its load state with suspended waiters, deferred scrolling, and the
 * menu action that opens the devtools page. waitForLoadState stores a continuation in a table;
 * advanceLoadState, cancelLoadStateWaiters or a cancelled task takes it out and then resumes it,
 * and this order gives each stored continuation a single resume. The table has no lock, because it
 * is used on the main thread only.
 */
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewContextMenu.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"

namespace tolvane {

// The range is checked before the cast: 2 gives a state, while 3 and -1 give nullopt. The upper
// bound has to follow if LoadState gains a value.
std::optional<WebView::LoadState> loadStateFromRawValue(std::int64_t rawValue) {
  if (rawValue < 0 || rawValue > 2) return std::nullopt;
  return static_cast<WebView::LoadState>(rawValue);
}

// The new object goes straight into a shared_ptr, because the waits, scrollWheel and willOpenMenu
// call shared_from_this, which needs such an owner.
std::shared_ptr<WebView> WebView::make(FrontendIdentifier webViewId,
                                       std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                       std::shared_ptr<const Clock> clock) {
  Dispatch::preconditionMainThread("WebView");
  return std::shared_ptr<WebView>(new WebView(webViewId, std::move(configuration), std::move(clock)));
}

WebView::WebView(FrontendIdentifier webViewId, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                 std::shared_ptr<const Clock> clock)
    : WKWebView(Foundation::CGRect{}, std::move(configuration)),
      webViewId_(webViewId),
      clock_(clock ? std::move(clock) : continuousClock()) {
  // The handler belongs to the view itself, so it never outlives it.
  setAction("openZUKT", [this](const AppKit::NSActionSender&) { openZUKT(); });
}

WebView::~WebView() {
  // No waiter is left suspended once the view is gone.
  cancelLoadStateWaiters();
}

WebView::LoadState WebView::loadState() const {
  Dispatch::preconditionMainThread("WebView");
  return loadState_;
}

// Sets the state outright, also to a lower one, and wakes no waiter; those already stored stay
// until a later advance or a cancellation.
void WebView::setLoadState(LoadState state) {
  Dispatch::preconditionMainThread("WebView");
  loadState_ = state;
}

void WebView::advanceLoadState(LoadState state) {
  Dispatch::preconditionMainThread("WebView");
  // Only a rise counts here; a repeated or lower state leaves both the state and the waiters
  // alone.
  if (loadState_ >= state) return;
  loadState_ = state;
  // The continuations are collected first and resumed after the loop, since a resumed task may
  // start a new wait and change the table during the iteration. Going from state 0 to 1 wakes a
  // waiter with minimum 1 and keeps one with minimum 2.
  std::vector<Continuation<bool>> reached;
  auto& table = loadStateWaiters_->table;
  for (auto it = table.begin(); it != table.end();) {
    if (it->second.minimumState <= state) {
      reached.push_back(std::move(it->second.continuation));
      it = table.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& continuation : reached) continuation.resume(true);
}

Async<bool> WebView::waitForLoadState(LoadState minimum) {
  Dispatch::preconditionMainThread("WebView");
  // The URL is tested before the state, so a view without one answers false even when the minimum
  // is already reached.
  if (!url()) co_return false;
  if (loadState_ >= minimum) co_return true;
  // A key of its own lets the cancellation find exactly this waiter among others with the same
  // minimum.
  auto key = Foundation::UUID();
  std::weak_ptr<Waiters> weakWaiters = loadStateWaiters_;
  auto self = std::static_pointer_cast<WebView>(shared_from_this());
  std::weak_ptr<WebView> weakSelf = self;
  // Dropped before the coroutine suspends: a strong reference in its frame would keep the view
  // alive as long as the wait lasts, and the destructor that releases the waiters could not run.
  self.reset();
  auto suspend = [weakSelf, key, minimum]() -> Async<bool> {
    auto store = [weakSelf, key, minimum](Continuation<bool> continuation) {
      auto view = weakSelf.lock();
      // Checked again on entering: the state may have moved meanwhile.
      if (!view || !view->url()) {
        continuation.resume(false);
      } else if (view->loadState_ >= minimum) {
        continuation.resume(true);
      } else {
        view->loadStateWaiters_->table.emplace(key, LoadStateWaiter{minimum, std::move(continuation)});
      }
    };
    // Named first: g++ 12 destroys a capturing temporary inside a co_await twice.
    auto waiting = withCheckedContinuation<bool>("waitForLoadState(_:)", std::move(store));
    co_return co_await std::move(waiting);
  };
  // The handler may run on any thread: it only starts a main-actor task,
  // which finds the waiter (stored before it runs) or nothing.
  auto onCancel = [weakWaiters, key] {
    MainActor::startDetachedTask([weakWaiters, key]() -> Async<void> {
      auto waiters = weakWaiters.lock();
      if (!waiters) co_return;
      auto found = waiters->table.find(key);
      // A waiter that was already taken out by an advance or by cancelLoadStateWaiters is not
      // found, so the cancellation does not resume it a second time.
      if (found == waiters->table.end()) co_return;
      auto continuation = std::move(found->second.continuation);
      waiters->table.erase(found);
      continuation.resume(false);
    });
  };
  auto waiting = withTaskCancellationHandler(std::move(suspend), std::move(onCancel));
  co_return co_await std::move(waiting);
}

// Runs the untimed wait under a time limit and folds a time-out, a cancellation or another
// exception into false, the same answer as for a view without a URL.
Async<bool> WebView::waitForLoadState(LoadState minimum, Duration timeout) {
  Dispatch::preconditionMainThread("WebView");
  if (!url()) co_return false;
  if (loadState_ >= minimum) co_return true;
  auto self = std::static_pointer_cast<WebView>(shared_from_this());
  std::weak_ptr<WebView> weakSelf = self;
  auto clock = clock_;
  self.reset();
  auto operation = [weakSelf, minimum]() -> Async<bool> {
    auto view = weakSelf.lock();
    if (!view) co_return false;
    auto waiting = view->waitForLoadState(minimum);
    view.reset();
    co_return co_await std::move(waiting);
  };
  bool reached = false;
  try {
    auto timed = withTaskTimeout(timeout, std::nullopt, clock, std::move(operation));
    reached = co_await std::move(timed);
  } catch (...) {
    // A time-out or a cancellation: not reached.
    reached = false;
  }
  co_return reached;
}

void WebView::cancelLoadStateWaiters() {
  Dispatch::preconditionMainThread("WebView");
  // The table is emptied before the first resume, so a task that waits again on resuming lands in
  // the new table and does not disturb this loop.
  auto taken = std::exchange(loadStateWaiters_->table, {});
  for (auto& [key, waiter] : taken) waiter.continuation.resume(false);
}

std::size_t WebView::loadStateWaiterCount() const {
  Dispatch::preconditionMainThread("WebView");
  return loadStateWaiters_->table.size();
}

// The event reaches the base class in a later turn of the main queue, not within this call. If the
// view is gone by then, the event is dropped.
void WebView::scrollWheel(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("WebView");
  auto self = std::static_pointer_cast<WebView>(shared_from_this());
  std::weak_ptr<WebView> weakSelf = self;
  Dispatch::DispatchQueue::main().async([weakSelf, event] {
    // The qualified name calls the base implementation; a plain call would enter this override
    // again and queue the event without end.
    if (auto view = weakSelf.lock()) view->WKWebView::scrollWheel(event);
  });
}

void WebView::willOpenMenu(const std::shared_ptr<AppKit::NSMenu>& menu, const AppKit::NSEvent& /*event*/) {
  Dispatch::preconditionMainThread("WebView");
  customizeContextMenu(*menu, std::static_pointer_cast<WebView>(shared_from_this()));
}

// Keeps the scheme, host and port of the current page and replaces the rest: path /a with query
// x=1 becomes /__devtools without query or fragment. A missing or unparsable URL does nothing, and
// the result of opening is ignored.
void WebView::openZUKT() {
  Dispatch::preconditionMainThread("WebView");
  const auto& current = url();
  if (!current) return;
  auto parsed = boost::urls::parse_uri_reference(current->absoluteString());
  if (!parsed) return;
  boost::urls::url components(*parsed);
  components.set_path("/__devtools");
  components.remove_query();
  components.remove_fragment();
  auto devtools = Foundation::URL::fromString(std::string(components.buffer()));
  if (!devtools) return;
  AppKit::NSWorkspace::shared().open(
      *devtools, AppKit::NSWorkspace::OpenConfiguration{},
      [](const std::optional<AppKit::NSRunningApplication>&, const Foundation::AnyError&) {});
}

}  // namespace tolvane
