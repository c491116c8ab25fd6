#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ImageIO {

// A decoded image as the recognisers read it: 8-bit grey pixels, row by
// row, one byte per pixel, no padding. Immutable.
class CGImage {
 public:
  CGImage(std::size_t width, std::size_t height, std::vector<std::uint8_t> pixels);

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  // `width() * height()` bytes.
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

 private:
  std::size_t width_;
  std::size_t height_;
  std::vector<std::uint8_t> pixels_;
};

// The largest image a source decodes, in pixels: a larger one is refused
// before any pixel is decoded, so a small file that claims a huge size
// cannot exhaust memory.
inline constexpr std::uint64_t kMaximumImagePixels = 100'000'000;

// An image source over encoded bytes (`CGImageSourceCreateWithData`). It
// holds a copy of the bytes; nothing is decoded until an image is asked
// for. Any thread.
class CGImageSource {
 public:
  explicit CGImageSource(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// Returns a source for `data`, or nothing when the bytes are not an image
// format the decoder knows (or are empty).
std::shared_ptr<const CGImageSource> CGImageSourceCreateWithData(std::span<const std::uint8_t> data);

// Decodes the image at `index` (only index 0 exists here), converted to
// grey; nothing when the bytes do not decode, the index is past the first
// image, or the image is larger than `kMaximumImagePixels`.
std::shared_ptr<const CGImage> CGImageSourceCreateImageAtIndex(const CGImageSource& source, std::size_t index);

}  // namespace ImageIO
