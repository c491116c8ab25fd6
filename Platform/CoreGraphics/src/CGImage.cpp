#include "CoreGraphics/CGImage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CoreGraphics {

std::shared_ptr<const CGImage> CGImage::make(std::int64_t width, std::int64_t height,
                                             std::vector<std::uint8_t> pixels) {
  if (width < 1 || height < 1 || width > kMaximumBitmapSide || height > kMaximumBitmapSide) return nullptr;
  if (pixels.size() != static_cast<std::size_t>(width * height * 4)) return nullptr;
  return std::shared_ptr<const CGImage>(new CGImage(width, height, std::move(pixels)));
}

std::uint8_t CGImage::alphaAt(std::int64_t x, std::int64_t y) const {
  return pixels_[static_cast<std::size_t>((y * width_ + x) * 4 + 3)];
}

std::shared_ptr<const CGImage> CGImageCreateWithImageInRect(const CGImage& image, Foundation::CGRect rect) {
  auto minX = std::min(rect.origin.x, rect.origin.x + rect.size.width);
  auto minY = std::min(rect.origin.y, rect.origin.y + rect.size.height);
  auto maxX = minX + rect.width();
  auto maxY = minY + rect.height();
  if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY)) return nullptr;
  // Integral, then clipped to the image: both within the image's sides, so
  // the conversions below are in range.
  auto left = std::clamp(std::floor(minX), 0.0, static_cast<double>(image.width()));
  auto top = std::clamp(std::floor(minY), 0.0, static_cast<double>(image.height()));
  auto right = std::clamp(std::ceil(maxX), 0.0, static_cast<double>(image.width()));
  auto bottom = std::clamp(std::ceil(maxY), 0.0, static_cast<double>(image.height()));
  auto x = static_cast<std::int64_t>(left);
  auto y = static_cast<std::int64_t>(top);
  auto width = static_cast<std::int64_t>(right) - x;
  auto height = static_cast<std::int64_t>(bottom) - y;
  if (width < 1 || height < 1) return nullptr;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
  for (std::int64_t row = 0; row < height; ++row) {
    std::memcpy(pixels.data() + row * width * 4, image.pixels().data() + ((y + row) * image.width() + x) * 4,
                static_cast<std::size_t>(width * 4));
  }
  return CGImage::make(width, height, std::move(pixels));
}

}  // namespace CoreGraphics
