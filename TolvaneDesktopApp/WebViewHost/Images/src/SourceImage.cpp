/*
 * Holds an image as a list of representations, either finished bitmaps or handlers that draw on
 * demand, and picks one when a CGImage is asked for. The factory functions each add one
 * representation, and cgImage prefers a bitmap, running a drawing handler only when no bitmap
 * exists. A drawn result is not stored, so each such call draws again.
 */
#include "TolvaneDesktopApp/WebViewImages/SourceImage.hpp"

#include <cmath>

#include "CoreGraphics/CGImageCoding.hpp"

namespace tolvane {

namespace {

// The bitmap side for a drawing of `points`: rounded, at least 1; nothing
// when not finite or too large to draw.
std::optional<std::int64_t> sourceImageSide(double points) {
  if (!std::isfinite(points)) return std::nullopt;
  // std::round takes halves away from zero, so 12.5 points give 13 pixels, while 0.3 rounds to 0
  // and is raised to 1.
  auto side = std::round(points);
  if (side < 1) side = 1;
  if (side > static_cast<double>(CoreGraphics::kMaximumBitmapSide)) return std::nullopt;
  return static_cast<std::int64_t>(side);
}

std::shared_ptr<const CoreGraphics::CGImage> sourceImageDraw(const SourceImageRep& rep, Foundation::CGSize size) {
  auto width = sourceImageSide(size.width);
  auto height = sourceImageSide(size.height);
  if (!width || !height) return nullptr;
  auto context = CoreGraphics::CGContext::createBitmap(*width, *height);
  if (!context) return nullptr;
  context->setInterpolationQuality(CoreGraphics::CGInterpolationQuality::high);
  // The handler gets the rounded pixel size, not the requested one, so its drawing fills the whole
  // bitmap.
  Foundation::CGRect rect{{0, 0}, {static_cast<double>(*width), static_cast<double>(*height)}};
  if (!rep.drawingHandler(*context, rect)) return nullptr;
  return context->makeImage();
}

}  // namespace

// The bitmap must not be null, because its size is read at once.
SourceImage SourceImage::withBitmap(std::shared_ptr<const CoreGraphics::CGImage> bitmap) {
  Foundation::CGSize size{static_cast<double>(bitmap->width()), static_cast<double>(bitmap->height())};
  SourceImage image(size);
  // A braced list is evaluated left to right, so width and height are read before the pointer is
  // moved away.
  image.addRepresentation({size, bitmap->width(), bitmap->height(), std::move(bitmap), {}});
  return image;
}

SourceImage SourceImage::withDrawingHandler(Foundation::CGSize size, SourceImageDrawingHandler handler) {
  SourceImage image(size);
  // The null bitmap marks this representation as one to draw; cgImage tests for that and never
  // reads the zero pixel sizes.
  image.addRepresentation({size, 0, 0, nullptr, std::move(handler)});
  return image;
}

std::optional<SourceImage> SourceImage::withData(const std::vector<std::uint8_t>& data) {
  auto bitmap = CoreGraphics::CGImageCreateWithEncodedData(data);
  if (!bitmap) return std::nullopt;
  return withBitmap(std::move(bitmap));
}

std::shared_ptr<const CoreGraphics::CGImage> SourceImage::cgImage(
    std::optional<Foundation::CGRect> proposedRect) const {
  const SourceImageRep* largest = nullptr;
  const SourceImageRep* covering = nullptr;
  const SourceImageRep* drawn = nullptr;
  for (const auto& rep : representations_) {
    if (!rep.bitmap) {
      if (drawn == nullptr && rep.drawingHandler) drawn = &rep;
      continue;
    }
    auto area = rep.bitmap->width() * rep.bitmap->height();
    if (largest == nullptr || area > largest->bitmap->width() * largest->bitmap->height()) largest = &rep;
    // Keeps the smallest bitmap that covers the proposed size on both sides. With 16, 32 and 64
    // pixel squares, a 20 by 20 proposal takes 32, and a 100 by 100 one falls back to the largest,
    // 64.
    if (proposedRect && static_cast<double>(rep.bitmap->width()) >= proposedRect->width() &&
        static_cast<double>(rep.bitmap->height()) >= proposedRect->height() &&
        (covering == nullptr || area < covering->bitmap->width() * covering->bitmap->height())) {
      covering = &rep;
    }
  }
  if (covering != nullptr) return covering->bitmap;
  if (largest != nullptr) return largest->bitmap;
  if (drawn == nullptr) return nullptr;
  return sourceImageDraw(*drawn, proposedRect ? proposedRect->size : size_);
}

}  // namespace tolvane
