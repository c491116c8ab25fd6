#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/Geometry.hpp"

namespace CoreGraphics {

// The largest side of a bitmap made here, in pixels: a larger image or
// context cannot be made, so no size read from a request or a file
// allocates more than 8192 × 8192 × 4 bytes.
inline constexpr std::int64_t kMaximumBitmapSide = 8192;

// A bitmap image: 8 bits per component, device RGB, alpha premultiplied and
// stored last (R, G, B, A), rows packed at 4 × width bytes, the first row
// the top one. Immutable once made; any thread.
class CGImage {
 public:
  // Returns an image over `pixels`, or nothing when a side is below 1 or
  // above `kMaximumBitmapSide` or the buffer is not 4 × width × height bytes.
  static std::shared_ptr<const CGImage> make(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels);

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::int64_t bytesPerRow() const { return width_ * 4; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  // The alpha byte of the pixel at column `x`, row `y` (top row 0).
  std::uint8_t alphaAt(std::int64_t x, std::int64_t y) const;

 private:
  CGImage(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  std::int64_t width_;
  std::int64_t height_;
  std::vector<std::uint8_t> pixels_;
};

// Returns the part of `image` inside `rect` (pixels, origin at the top
// left, as the platform crops), the rectangle first made integral and
// clipped to the image; nothing when nothing of it is left.
std::shared_ptr<const CGImage> CGImageCreateWithImageInRect(const CGImage& image, Foundation::CGRect rect);

}  // namespace CoreGraphics
