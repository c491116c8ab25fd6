/*
 * Waits for a number of presentation updates of a web view, one after the other, under a time
 * limit. Each engine callback yields into an async stream that the waiting loop reads. A time-out,
 * a cancellation or another failure is logged and not thrown, so a caller cannot tell from the
 * return whether the updates came.
 */
#include "TolvaneDesktopApp/WebViewHost/WKWebView+PresentationUpdate.hpp"

#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneLog/Logger.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::WKWebView {

Async<void> nextPresentationUpdate(std::weak_ptr<WebKit::WKWebView> webView, int count, Duration timeout,
                                   std::optional<Duration> tolerance, std::shared_ptr<const Clock> clock) {
  MainActor::preconditionIsolated();
  auto weak = std::move(webView);
  // The page's news arrives as elements, so a wait that ended (time-out,
  // cancellation) only drops the late ones.
  auto [presented, news] = AsyncStream<int>::makeStream();
  auto wait = [weak, presented = presented, news = news, count]() -> Async<void> {
    // With a count of 2, the second callback is registered only after the first update has
    // arrived. A count of 0 or less returns without waiting.
    for (int done = 0; done < count; ++done) {
      {
        // The strong reference ends with this inner block, so the suspended wait does not keep the
        // view alive. A view that is already gone ends the wait normally, without a log record.
        auto view = weak.lock();
        if (!view) co_return;
        view->_doAfterNextPresentationUpdate([news, done] { news.yield(done); });
      }
      // Its end (the stream's cancellation with the wait) ends the loop.
      auto next = presented.next();
      if (!co_await std::move(next)) co_return;
    }
  };
  try {
    auto waiting = withTaskTimeout(timeout, tolerance, std::move(clock), std::move(wait));
    co_await std::move(waiting);
  } catch (const TimeoutError&) {
    Log::logger::warning(Log::Domains::App{}, "Timeout while waiting for web view presentation update");
  } catch (const Foundation::CancellationError&) {
    Log::logger::debug(Log::Domains::App{}, "Cannot synchronize with web view presentation update");
  } catch (...) {
    Log::logger::error(Log::Domains::App{}, "Failed to synchronize with web view presentation update",
                       Foundation::currentError());
  }
}

}  // namespace tolvane::WKWebView
