/*
 * Decodes encoded bytes into a Leptonica picture and writes that same picture back out as PNG on
 * request. The declared size is checked before the decoder runs and the real size after it. A
 * bitmap returned by `make` therefore holds a non-null picture within the limit, which the
 * accessors and the PNG encoder use without checking again.
 */
#include "ImageIO/NSBitmapImageRep.hpp"

#include <leptonica/allheaders.h>

#include <cstdlib>
#include <utility>

#include "DeclaredImageSize.hpp"

namespace ImageIO {

namespace {

struct BitmapPixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};

}  // namespace

// The decoded picture in Leptonica's form, as decoded (colours and alpha
// kept).
struct NSBitmapImageRep::Pixels {
  std::unique_ptr<PIX, BitmapPixDeleter> pix;
};

std::shared_ptr<const NSBitmapImageRep> NSBitmapImageRep::make(std::span<const std::uint8_t> data) {
  quietImageDecoder();
  if (data.empty()) return nullptr;
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  if (!imageDeclaresAllowedSize(bytes)) return nullptr;
  auto pixels = std::make_shared<Pixels>();
  pixels->pix.reset(pixReadMem(bytes.data(), bytes.size()));
  if (!pixels->pix) return nullptr;
  const auto width = pixGetWidth(pixels->pix.get());
  const auto height = pixGetHeight(pixels->pix.get());
  if (width <= 0 || height <= 0) return nullptr;
  // The product is taken in 64 bits because two 32-bit sides can overflow it: 65,536 × 65,536
  // would wrap to 0 and pass.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaximumImagePixels) return nullptr;
  return std::make_shared<const NSBitmapImageRep>(std::move(pixels));
}

std::optional<std::vector<std::uint8_t>> NSBitmapImageRep::pngRepresentation() const {
  l_uint8* encoded = nullptr;
  size_t size = 0;
  // A gamma of 0 leaves gamma unset in the file. The encoder's buffer belongs to this method, so
  // both exits free it; freeing null does nothing.
  if (pixWriteMemPng(&encoded, &size, pixels_->pix.get(), 0.0F) != 0 || !encoded) {
    std::free(encoded);  // NOLINT(cppcoreguidelines-no-malloc): Leptonica allocates with malloc
    return std::nullopt;
  }
  std::vector<std::uint8_t> png(encoded, encoded + size);
  std::free(encoded);  // NOLINT(cppcoreguidelines-no-malloc): Leptonica allocates with malloc
  return png;
}

std::size_t NSBitmapImageRep::width() const { return static_cast<std::size_t>(pixGetWidth(pixels_->pix.get())); }

std::size_t NSBitmapImageRep::height() const { return static_cast<std::size_t>(pixGetHeight(pixels_->pix.get())); }

}  // namespace ImageIO
