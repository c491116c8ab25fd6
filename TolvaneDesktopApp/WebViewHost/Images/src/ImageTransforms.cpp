/*
 * Holds the size arithmetic and the bitmap operations behind icons, previews and thumbnails. The
 * size functions work in fractional units and mostly keep the picture's ratio; rounding to whole
 * pixels of at least 1 comes late, in resized or thumbnailSize. The drawing functions leave their
 * input untouched and return null when no picture can be made, which trimmingTransparentPadding
 * also uses to say that nothing was trimmed.
 */
#include "TolvaneDesktopApp/WebViewImages/ImageTransforms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CoreGraphics/CGContext.hpp"

namespace tolvane {

namespace {

bool transformsPositive(Foundation::CGSize size) { return size.width > 0 && size.height > 0; }

// A side of at most 1 becomes 1.
double transformsAtLeastOne(double side) { return side <= 1 ? 1 : side; }

}  // namespace

// Zero and negative results are allowed, so callers that need a bitmap side raise them to 1
// themselves.
std::optional<std::int64_t> roundedImageSide(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  auto rounded = std::round(value);  // halves away from zero
  // 2^63 is exactly representable; every double below it fits.
  constexpr double kLimit = 9223372036854775808.0;
  // This must precede the cast, because converting a double outside the integer's range is
  // undefined behaviour. The lower limit itself, −2^63, still fits.
  if (rounded >= kLimit || rounded < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

std::optional<double> aspectRatio(const SourceImage& image) {
  // Both sides must be positive, which rules out a division by zero and keeps a zero or negative
  // ratio from reaching the sizing functions.
  if (transformsPositive(image.size())) return image.size().width / image.size().height;
  for (const auto& rep : image.representations()) {
    if (transformsPositive(rep.size)) return rep.size.width / rep.size.height;
  }
  return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> pixelSize(const SourceImage& image) {
  // The pixels of the default bitmap win over the numbers the representations declare; those serve
  // only when no bitmap can be made.
  if (auto bitmap = image.cgImage(std::nullopt)) return std::pair{bitmap->width(), bitmap->height()};
  for (const auto& rep : image.representations()) {
    if (rep.pixelsWide > 0 && rep.pixelsHigh > 0) return std::pair{rep.pixelsWide, rep.pixelsHigh};
  }
  return std::nullopt;
}

std::shared_ptr<const CoreGraphics::CGImage> targetSizeImage(std::optional<double> width, std::optional<double> height,
                                                             const SourceImage& image) {
  // Null here means that no size was requested, not that rendering failed; processIconImage
  // handles both by using the default bitmap.
  if (!width && !height) return nullptr;
  auto ratio = aspectRatio(image);
  ImageSize size;
  if (!width) {
    size = {ratio ? *height * *ratio : *height, *height};
  } else if (!height) {
    size = {*width, ratio ? *width / *ratio : *width};
  } else if (!ratio || *ratio <= 0) {
    // Without a ratio there is nothing to preserve, so the requested box is used as it stands.
    size = {*width, *height};
  } else if (*ratio > *width / *height) {
    // The image is wider than the box, so the width is the limit: a 200 × 100 image in a 50 × 50
    // box becomes 50 × 25. In the other case below the height is the limit, and 100 × 200 becomes
    // 25 × 50.
    size = {*width, *width / *ratio};
  } else {
    size = {*height * *ratio, *height};
  }
  // A very long, thin image could otherwise end up with a side below one pixel.
  Foundation::CGRect rect{{0, 0}, {transformsAtLeastOne(size.width), transformsAtLeastOne(size.height)}};
  return image.cgImage(rect);
}

// Cuts the same number of pixels from all four sides, so the centre stays where it was. Null tells
// the caller to keep the original image; it covers a wholly transparent image, one that reaches an
// edge, and one that is too small.
std::shared_ptr<const CoreGraphics::CGImage> trimmingTransparentPadding(const CoreGraphics::CGImage& image,
                                                                        std::uint8_t threshold,
                                                                        double largestInsetRatio) {
  auto w = image.width();
  auto h = image.height();
  if (w < 2 || h < 2) return nullptr;
  // Our own zero-filled buffer with rows of exactly 4 × w bytes, the image
  // drawn into all of it.
  auto context = CoreGraphics::CGContext::createBitmap(w, h);
  if (!context) return nullptr;
  context->drawImage(image, {{0, 0}, {static_cast<double>(w), static_cast<double>(h)}});
  auto drawn = context->makeImage();
  if (!drawn) return nullptr;
  // The bounds start outside the image, so the first visible pixel sets all four. If maxX is still
  // −1 after the scan, no pixel exceeded the threshold.
  std::int64_t minX = w;
  std::int64_t minY = h;
  std::int64_t maxX = -1;
  std::int64_t maxY = -1;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (drawn->alphaAt(x, y) <= threshold) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return nullptr;
  // The narrowest margin decides, so no visible pixel is cut off: margins of 10, 4, 6 and 8 allow
  // 4. Equal cuts change the ratio of an image that is not square, which is why callers size from
  // the new dimensions.
  auto inset = std::min({minX, w - 1 - maxX, minY, h - 1 - maxY});
  if (inset == 0) return nullptr;
  // The ratio is a fraction of at most 8192 pixels: the floor fits.
  auto cap = static_cast<std::int64_t>(std::floor(largestInsetRatio * static_cast<double>(std::min(w, h))));
  if (cap < 1) return nullptr;
  inset = std::min(inset, cap);
  auto croppedWidth = w - 2 * inset;
  auto croppedHeight = h - 2 * inset;
  if (croppedWidth <= 0 || croppedHeight <= 0) return nullptr;
  return CoreGraphics::CGImageCreateWithImageInRect(
      *drawn, {{static_cast<double>(inset), static_cast<double>(inset)},
               {static_cast<double>(croppedWidth), static_cast<double>(croppedHeight)}});
}

// Draws to exactly the given size without regard to the ratio, so the caller must have chosen
// matching sides. Null input and sides that cannot be rounded to an integer yield null.
std::shared_ptr<const CoreGraphics::CGImage> resized(const std::shared_ptr<const CoreGraphics::CGImage>& image,
                                                     double width, double height) {
  if (!image) return nullptr;
  auto w = roundedImageSide(width);
  auto h = roundedImageSide(height);
  if (!w || !h) return nullptr;
  auto targetWidth = std::max<std::int64_t>(*w, 1);
  auto targetHeight = std::max<std::int64_t>(*h, 1);
  // At equal size the same shared image is returned, which avoids a redraw and any loss from
  // interpolation.
  if (image->width() == targetWidth && image->height() == targetHeight) return image;
  // A side over the largest bitmap is refused by the context.
  auto context = CoreGraphics::CGContext::createBitmap(targetWidth, targetHeight);
  if (!context) return nullptr;
  context->setInterpolationQuality(CoreGraphics::CGInterpolationQuality::high);
  context->drawImage(*image, {{0, 0}, {static_cast<double>(targetWidth), static_cast<double>(targetHeight)}});
  return context->makeImage();
}

// Follows the same fitting rule as targetSizeImage but takes the ratio from pixel counts, so it
// also suits a bitmap that has been trimmed. A 100 × 50 bitmap in a 64 × 64 box gives 64 × 32;
// with only a height of 64 it gives 128 × 64.
ImageSize iconSize(std::optional<double> width, std::optional<double> height, std::int64_t pixelWidth,
                   std::int64_t pixelHeight) {
  std::optional<double> ratio;
  if (pixelWidth >= 1 && pixelHeight >= 1) ratio = static_cast<double>(pixelWidth) / static_cast<double>(pixelHeight);
  if (!width && !height) return {static_cast<double>(pixelWidth), static_cast<double>(pixelHeight)};
  // Without a usable ratio the one known side is used for both, giving a square.
  if (!width) return ratio ? ImageSize{*height * *ratio, *height} : ImageSize{*height, *height};
  if (!height) return ratio ? ImageSize{*width, *width / *ratio} : ImageSize{*width, *width};
  if (!ratio) return {*width, *height};
  if (*ratio > *width / *height) return {*width, *width / *ratio};
  return {*height * *ratio, *height};
}

// Chooses the size at which a preview is rendered, before its pixels are known. In an 80 × 80 box
// a ratio of 2 gives 80 × 40 and 0.5 gives 40 × 80, while a missing ratio takes the whole box.
ImageSize previewProposedSize(ImageSize box, std::optional<double> ratio) {
  ImageSize size;
  if (ratio && *ratio > 0 && box.width / box.height < *ratio) {
    size = {box.width, box.width / *ratio};
  } else if (ratio && *ratio > 0) {
    size = {box.height * *ratio, box.height};
  } else {
    size = box;
  }
  // A ratio of 100 in an 80 × 80 box would give a height of 0.8, which is raised to 1.
  return {transformsAtLeastOne(size.width), transformsAtLeastOne(size.height)};
}

// Gives the final preview size from the rendered pixels. Sides may be fractional or below 1 here,
// as resized rounds and raises them.
ImageSize previewFittedSize(ImageSize box, std::int64_t pixelWidth, std::int64_t pixelHeight) {
  if (pixelWidth < 1 || pixelHeight < 1) return box;
  auto ratio = static_cast<double>(pixelWidth) / static_cast<double>(pixelHeight);
  if (ratio > box.width / box.height) return {box.width, box.width / ratio};
  return {box.height * ratio, box.height};
}

std::optional<std::pair<std::int64_t, std::int64_t>> thumbnailSize(std::optional<double> width,
                                                                   std::optional<double> height,
                                                                   const SourceImage& image) {
  double pw = image.size().width;
  double ph = image.size().height;
  // Pixel counts replace the image's nominal size when available, since the two can differ, for
  // example in an image with two pixels per point.
  if (auto pixels = pixelSize(image)) {
    pw = static_cast<double>(pixels->first);
    ph = static_cast<double>(pixels->second);
  }
  bool valid = pw > 0 && ph > 0;
  double r = valid ? pw / ph : 1;
  ImageSize size;
  if (width && height) {
    // With both sides given the ratio is not consulted, and drawThumbnail stretches the image to
    // fill them.
    size = {*width, *height};
  } else if (width) {
    // For a 200 × 400 image r is 0.5, so a width of 100 gives 100 × 200.
    size = valid ? ImageSize{*width, *width / r} : ImageSize{*width, *width};
  } else if (height) {
    size = valid ? ImageSize{*height * r, *height} : ImageSize{*height, *height};
  } else {
    size = {pw, ph};
  }
  auto w = roundedImageSide(size.width);
  auto h = roundedImageSide(size.height);
  if (!w || !h) return std::nullopt;
  auto side = [](std::int64_t value) { return std::max<std::int64_t>(value, 1); };
  // Checked after rounding and raising to 1, so the pair returned is within the range of bitmap
  // sides and can be passed straight to drawThumbnail.
  if (side(*w) > CoreGraphics::kMaximumBitmapSide || side(*h) > CoreGraphics::kMaximumBitmapSide) return std::nullopt;
  return std::pair{side(*w), side(*h)};
}

std::shared_ptr<const CoreGraphics::CGImage> drawThumbnail(const SourceImage& image,
                                                           std::pair<std::int64_t, std::int64_t> size) {
  auto bitmap = image.cgImage(std::nullopt);
  if (!bitmap) return nullptr;
  auto context = CoreGraphics::CGContext::createBitmap(size.first, size.second);
  if (!context) return nullptr;
  context->setInterpolationQuality(CoreGraphics::CGInterpolationQuality::high);
  context->drawImage(*bitmap, {{0, 0}, {static_cast<double>(size.first), static_cast<double>(size.second)}});
  return context->makeImage();
}

// The side is the shorter dimension, and the excess is split between both ends of the longer one.
// A 101 × 40 image gives a side of 40 and x = 61 / 2 = 30, leaving 31 columns on the far side.
std::shared_ptr<const CoreGraphics::CGImage> centerSquareCropped(const CoreGraphics::CGImage& image) {
  auto side = std::min(image.width(), image.height());
  if (side <= 0) return nullptr;
  // Integer divisions: the platform's origin rounds toward zero.
  std::int64_t x = (image.width() - side) / 2;
  std::int64_t y = (image.height() - side) / 2;
  return CoreGraphics::CGImageCreateWithImageInRect(image, {{static_cast<double>(x), static_cast<double>(y)},
                                                            {static_cast<double>(side), static_cast<double>(side)}});
}

std::optional<SourceImage> squareCropped(const SourceImage& image) {
  auto bitmap = image.cgImage(std::nullopt);
  if (!bitmap) return std::nullopt;
  auto square = centerSquareCropped(*bitmap);
  if (!square) return std::nullopt;
  // Wrapping the square as a SourceImage lets thumbnailSize and drawThumbnail treat it like any
  // other image.
  return SourceImage::withBitmap(std::move(square));
}

}  // namespace tolvane
