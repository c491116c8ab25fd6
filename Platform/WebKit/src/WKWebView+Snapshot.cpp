/*
 * Pictures a web view's bounds, in window coordinates, as an image with one bitmap representation,
 * and reports through the completion. The picture is made at once, on the main thread, and only
 * the answer waits for a later turn, so later changes to the view do not affect it.
 */
#include "WebKit/WKWebView+Snapshot.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "WebKit/WKError.hpp"

namespace WebKit {

namespace {

// The stand-in's picture of `rect` of the window: one bitmap of its size,
// pixel for point; none for an empty, huge or non-finite rectangle.
std::shared_ptr<AppKit::NSImage> webViewSnapshotPicture(const WKWebView& webView, Foundation::CGRect rect) {
  constexpr double kLargestSide = 1 << 16;
  // The finite and range tests come before the cast to an integer, which is undefined for NaN or
  // huge doubles. A side of 0.5 is refused, so no picture has zero pixels; 800.6 becomes 800.
  const auto usable = [](double side) { return std::isfinite(side) && side >= 1 && side <= kLargestSide; };
  if (!usable(rect.size.width) || !usable(rect.size.height)) return nullptr;
  AppKit::NSImageRep bitmap;
  bitmap.size = rect.size;
  bitmap.pixelsWide = static_cast<std::int64_t>(rect.size.width);
  bitmap.pixelsHigh = static_cast<std::int64_t>(rect.size.height);
  bitmap.cachedViewClassName = webView.className();
  bitmap.cachedRect = rect;
  auto image = std::make_shared<AppKit::NSImage>(rect.size);
  image->addRepresentation(std::move(bitmap));
  return image;
}

}  // namespace

void takeSnapshot(WKWebView& webView, WKSnapshotCompletion completion) {
  Dispatch::preconditionMainThread("WKWebView::takeSnapshot");
  if (!completion) return;
  std::shared_ptr<AppKit::NSImage> image;
  if (webView.window()) image = webViewSnapshotPicture(webView, webView.convertRectToView(webView.bounds(), nullptr));
  std::optional<Foundation::NSError> error;
  // Either an image or an error is set, not both; a view outside a window ends here too.
  if (!image) error = makeWebKitError(WKErrorCode::unknown, "The web view could not be pictured");
  Dispatch::DispatchQueue::main().async([completion = std::move(completion), image = std::move(image),
                                         error = std::move(error)] { completion(image, error); });
}

}  // namespace WebKit
