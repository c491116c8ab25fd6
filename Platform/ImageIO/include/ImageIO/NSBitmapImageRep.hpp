#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ImageIO/CGImageSource.hpp"

namespace ImageIO {

// A bitmap decoded from encoded image data (TIFF, PNG, JPEG and the other
// formats Leptonica reads), as the platform's bitmap image representation
// gives it, kept for its PNG form. It lives beside the image sources because
// they share the decoder. Immutable; any thread.
class NSBitmapImageRep {
 public:
  // Returns the bitmap of `data`, or nothing when the bytes are empty, are
  // no image, do not decode, or declare more than `kMaximumImagePixels`.
  static std::shared_ptr<const NSBitmapImageRep> make(std::span<const std::uint8_t> data);

  // The bitmap encoded as PNG with no properties; nothing when the encoder
  // fails.
  std::optional<std::vector<std::uint8_t>> pngRepresentation() const;

  std::size_t width() const;
  std::size_t height() const;

  struct Pixels;
  explicit NSBitmapImageRep(std::shared_ptr<Pixels> pixels) : pixels_(std::move(pixels)) {}

 private:
  std::shared_ptr<Pixels> pixels_;
};

}  // namespace ImageIO
