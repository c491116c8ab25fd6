#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "CoreGraphics/CGImage.hpp"

namespace CoreGraphics {

// Decodes PNG (libpng) or JPEG (libjpeg) bytes to an image, alpha
// premultiplied; nothing for other bytes, for a file that does not decode,
// or for one whose declared size is over `kMaximumBitmapSide` on a side
// (read from its header before any pixel is decoded).
std::shared_ptr<const CGImage> CGImageCreateWithEncodedData(std::span<const std::uint8_t> data);

// The image encoded as PNG with its alpha (a bitmap representation's PNG
// form with no properties); nothing when the encoder fails.
std::optional<std::vector<std::uint8_t>> pngRepresentation(const CGImage& image);

// The image encoded as baseline JPEG at `compressionFactor` (0…1, the
// platform's factor; 0.65 is quality 65 of 100), alpha dropped (colours as
// drawn over black); nothing when the factor is outside 0…1 or the encoder
// fails.
std::optional<std::vector<std::uint8_t>> jpegRepresentation(const CGImage& image, double compressionFactor);

}  // namespace CoreGraphics
