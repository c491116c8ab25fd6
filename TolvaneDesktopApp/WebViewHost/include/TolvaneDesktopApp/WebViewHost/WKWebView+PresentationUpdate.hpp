#pragma once

#include <memory>
#include <optional>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace WebKit {
class WKWebView;
}

namespace tolvane::WKWebView {

// Waits until `webView` has presented `count` more updates (one private
// "_doAfterNextPresentationUpdate:" request after the other), at most
// `timeout` on `clock`. Never throws: a time-out ("Timeout while waiting for
// web view presentation update"), the calling task's cancellation ("Cannot
// synchronize with web view presentation update") or a failed or missing
// private call ("Failed to synchronize with web view presentation update")
// is logged in the application's domain and the wait returns. Holds the web
// view weakly while it waits (taken by value: the wait runs after the
// caller's statement, when a temporary argument is gone); a web view that
// goes ends the wait. Main actor only.
Async<void> nextPresentationUpdate(std::weak_ptr<WebKit::WKWebView> webView, int count, Duration timeout,
                                   std::optional<Duration> tolerance,
                                   std::shared_ptr<const Clock> clock = continuousClock());

}  // namespace tolvane::WKWebView
