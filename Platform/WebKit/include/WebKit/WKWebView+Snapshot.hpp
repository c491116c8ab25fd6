#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "AppKit/NSImage.hpp"
#include "Foundation/Error.hpp"
#include "WebKit/WKWebView.hpp"

namespace WebKit {

// The platform's `WKWebView.takeSnapshot(with:completionHandler:)` with the
// default configuration: the picture of the web view's bounds in its window
// (what `_windowSnapshotInRect` takes of that rectangle: one transparent
// bitmap, pixel for point), or the error `WKErrorDomain` 1 without a window
// or for an empty view. The completion runs later on the main thread. Main
// thread only.
using WKSnapshotCompletion = std::function<void(std::shared_ptr<AppKit::NSImage>, std::optional<Foundation::NSError>)>;
void takeSnapshot(WKWebView& webView, WKSnapshotCompletion completion);

}  // namespace WebKit
