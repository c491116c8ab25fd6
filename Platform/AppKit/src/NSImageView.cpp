#include "AppKit/NSImageView.hpp"

#include <cmath>
#include <utility>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"

namespace AppKit {

namespace {

// No snapshot is larger than this many pixels a side (the platform's
// bitmap limit is of this order; the check also keeps the conversion in
// range).
constexpr double kSnapshotMaximumPixels = 32768;

// `points` at `scale` as a whole number of pixels, or nothing when it is
// not finite, not positive or too large.
std::optional<std::int64_t> snapshotPixels(double points, double scale) {
  double pixels = std::ceil(points * scale);
  if (!std::isfinite(pixels) || pixels < 1 || pixels > kSnapshotMaximumPixels) return std::nullopt;
  return static_cast<std::int64_t>(pixels);
}

}  // namespace

std::shared_ptr<NSImageView> NSImageView::withImage(std::shared_ptr<NSImage> image) {
  Dispatch::preconditionMainThread("NSImageView");
  auto size = image ? image->size() : Foundation::CGSize{};
  auto view = std::make_shared<NSImageView>(Foundation::CGRect{{0, 0}, size});
  view->setImage(std::move(image));
  return view;
}

void NSImageView::setImage(std::shared_ptr<NSImage> image) {
  Dispatch::preconditionMainThread("NSImageView");
  image_ = std::move(image);
  setNeedsDisplay(true);
}

std::optional<NSImageRep> NSView::bitmapImageRepForCachingDisplayInRect(Foundation::CGRect rect) const {
  Dispatch::preconditionMainThread("NSView");
  double scale = 1;
  if (auto window = this->window()) {
    if (auto screen = window->screen(); screen && screen->backingScaleFactor() > 0) {
      scale = screen->backingScaleFactor();
    }
  }
  auto wide = snapshotPixels(rect.size.width, scale);
  auto high = snapshotPixels(rect.size.height, scale);
  if (!wide || !high) return std::nullopt;
  NSImageRep representation;
  representation.kind = NSImageRep::Kind::bitmap;
  representation.size = rect.size;
  representation.pixelsWide = *wide;
  representation.pixelsHigh = *high;
  return representation;
}

void NSView::cacheDisplayInRect(Foundation::CGRect rect, NSImageRep& representation) {
  Dispatch::preconditionMainThread("NSView");
  displayIfNeeded();
  representation.cachedViewClassName = className();
  representation.cachedRect = rect;
}

}  // namespace AppKit
