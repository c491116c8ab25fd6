#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "AppKit/PrivateApi.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::WKWebView {

namespace {

// One awaited presentation update: the engine's callback and the task's
// cancellation race to end the wait, and whichever comes first resumes it;
// the other finds nothing to resume. Under its own lock.
struct WebViewPresentationContinuationState {
  std::mutex mutex;
  std::optional<Continuation<void>> continuation;
  bool didResume = false;
};

void resumeOnce(const std::shared_ptr<WebViewPresentationContinuationState>& state,
                std::exception_ptr error = nullptr) {
  std::optional<Continuation<void>> taken;
  {
    std::lock_guard lock(state->mutex);
    if (state->didResume) return;
    state->didResume = true;
    taken = std::exchange(state->continuation, std::nullopt);
  }
  if (!taken) return;
  if (error) {
    taken->resume(std::move(error));
  } else {
    taken->resume();
  }
}

// Waits for one update of `weak`; ends at once when the web view is gone.
Async<void> awaitOnePresentationUpdate(std::weak_ptr<WebKit::WKWebView> weak) {
  auto state = std::make_shared<WebViewPresentationContinuationState>();
  auto suspend = [weak, state]() -> Async<void> {
    auto body = [weak, state](Continuation<void> continuation) {
      {
        std::unique_lock lock(state->mutex);
        if (!state->didResume) {
          state->continuation = std::move(continuation);
        } else {
          lock.unlock();
          // Cancelled before the wait began: resumed at once.
          continuation.resume();
          return;
        }
      }
      auto view = weak.lock();
      if (!view) {
        resumeOnce(state);
        return;
      }
      try {
        view->_doAfterNextPresentationUpdate([state] { resumeOnce(state); });
      } catch (...) {
        resumeOnce(state, std::current_exception());
      }
    };
    co_await withCheckedContinuation<void>("nextPresentationUpdate", std::move(body));
  };
  auto onCancel = [state] { resumeOnce(state); };
  co_await withTaskCancellationHandler(std::move(suspend), std::move(onCancel));
}

}  // namespace

Async<void> nextPresentationUpdate(std::weak_ptr<WebKit::WKWebView> webView, int count, Duration timeout,
                                   std::optional<Duration> tolerance, std::shared_ptr<const Clock> clock) {
  MainActor::preconditionIsolated();
  if (!WebKit::privateApi().isPresent("-[WKWebView _doAfterNextPresentationUpdate:]")) {
    Log::logger::error(Log::Domains::DesktopUtils{}, "Cannot synchronize with web view presentation update", nullptr,
                       Log::Submission{"webview", "presentation", "sync", "unsupported"});
    co_return;
  }
  auto weak = std::move(webView);
  auto wait = [weak, count]() -> Async<void> {
    for (int done = 0; done < count; ++done) {
      if (CurrentTask::isCancelled() || weak.expired()) co_return;
      auto one = awaitOnePresentationUpdate(weak);
      co_await std::move(one);
    }
  };
  try {
    auto waiting = withTaskTimeout(timeout, tolerance, std::move(clock), std::move(wait));
    co_await std::move(waiting);
  } catch (const TimeoutError&) {
    Log::logger::warning(Log::Domains::DesktopUtils{}, "Timeout while waiting for web view presentation update");
  } catch (const Foundation::CancellationError&) {
    // The caller moved on; nothing to tell.
  } catch (...) {
    Log::logger::warning(Log::Domains::DesktopUtils{}, "Failed to synchronize with web view presentation update",
                         Foundation::currentError());
  }
}

}  // namespace tolvane::WKWebView
