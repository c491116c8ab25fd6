#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ImageIO {

// The formats whose sizes are read from their bytes before a decoder runs.
enum class DeclaredImageFormat { png, gif, jpeg };

// What a file's header declares, read without decoding a pixel.
struct DeclaredImageSize {
  // The image's size; for a GIF, its logical screen's.
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // The pixels the decoder makes for the whole file: `width × height`, and
  // for a GIF the larger of that and the sum over all its images (the
  // decoder reads every image of the file, not only the first).
  std::uint64_t decodedPixels = 0;

  bool operator==(const DeclaredImageSize&) const = default;
};

// Reads the declared size of `bytes` in `format`: a PNG's IHDR, a GIF's
// logical screen and every image descriptor, a JPEG's first frame header
// (SOF). Nothing when the bytes are not that format, the header is cut off
// or malformed, or a size is zero. Every step moves forward through the
// bytes, so the walk ends within their length.
std::optional<DeclaredImageSize> readDeclaredImageSize(DeclaredImageFormat format, std::span<const std::uint8_t> bytes);

// Whether encoded bytes are an image Leptonica knows whose declared size is
// within `kMaximumImagePixels`, read before any decoder runs.
bool imageDeclaresAllowedSize(const std::vector<std::uint8_t>& data);
// Silences Leptonica's messages on undecodable input, once per process.
void quietImageDecoder();

}  // namespace ImageIO
