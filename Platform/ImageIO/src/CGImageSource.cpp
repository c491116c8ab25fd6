#include "ImageIO/CGImageSource.hpp"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "DeclaredImageSize.hpp"
#include "Foundation/FatalError.hpp"

namespace ImageIO {

namespace {

// Leptonica reports every undecodable input on standard error; a refused
// image is an answer here, not a message.
void quietDecoder() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixHandle = std::unique_ptr<PIX, PixDeleter>;

// Leptonica's format of the bytes, or IFF_UNKNOWN. Its detection reads up
// to 12 bytes whatever the length, so a shorter input is looked at through
// a zero-padded copy.
l_int32 leptonicaFormat(std::span<const std::uint8_t> data) {
  std::array<l_uint8, 12> start{};
  std::copy_n(data.begin(), std::min(data.size(), start.size()), start.begin());
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(data.size() < start.size() ? start.data() : data.data(), &format) != 0) return IFF_UNKNOWN;
  return format;
}

// The formats whose sizes are read from the bytes: Leptonica's header
// reader decodes a whole GIF, so no decoder may see one before its sizes
// are known.
std::optional<DeclaredImageFormat> declaredImageFormat(l_int32 format) {
  switch (format) {
    case IFF_PNG:
      return DeclaredImageFormat::png;
    case IFF_GIF:
      return DeclaredImageFormat::gif;
    case IFF_JFIF_JPEG:
      return DeclaredImageFormat::jpeg;
    default:
      return std::nullopt;
  }
}

// Whether the image's declared size is within the limit, read before any
// decoder runs: from the bytes for PNG, GIF and JPEG, through Leptonica's
// header readers (which read only headers) for the other formats.
bool declaresAllowedSize(const std::vector<std::uint8_t>& data) {
  l_int32 format = leptonicaFormat(data);
  if (format == IFF_UNKNOWN) return false;
  if (auto known = declaredImageFormat(format)) {
    auto declared = readDeclaredImageSize(*known, data);
    return declared && declared->decodedPixels <= kMaximumImagePixels;
  }
  l_int32 width = 0;
  l_int32 height = 0;
  l_int32 bitsPerSample = 0;
  l_int32 samplesPerPixel = 0;
  l_int32 colormap = 0;
  if (pixReadHeaderMem(data.data(), data.size(), &format, &width, &height, &bitsPerSample, &samplesPerPixel,
                       &colormap) != 0) {
    return false;
  }
  if (width <= 0 || height <= 0) return false;
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaximumImagePixels;
}

}  // namespace

bool imageDeclaresAllowedSize(const std::vector<std::uint8_t>& data) { return declaresAllowedSize(data); }

void quietImageDecoder() { quietDecoder(); }

CGImage::CGImage(std::size_t width, std::size_t height, std::vector<std::uint8_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
  Foundation::precondition(pixels_.size() == width_ * height_, "A CGImage holds width × height grey bytes");
}

std::shared_ptr<const CGImageSource> CGImageSourceCreateWithData(std::span<const std::uint8_t> data) {
  quietDecoder();
  if (data.empty()) return nullptr;
  if (leptonicaFormat(data) == IFF_UNKNOWN) return nullptr;
  return std::make_shared<const CGImageSource>(std::vector<std::uint8_t>(data.begin(), data.end()));
}

std::shared_ptr<const CGImage> CGImageSourceCreateImageAtIndex(const CGImageSource& source, std::size_t index) {
  quietDecoder();
  if (index != 0 || source.data().empty()) return nullptr;
  const auto& data = source.data();
  if (!declaresAllowedSize(data)) return nullptr;

  PixHandle decoded(pixReadMem(data.data(), data.size()));
  if (!decoded) return nullptr;
  // Colour maps and colours become grey; alpha is dropped (a transparent
  // pixel reads as its colour).
  PixHandle grey(pixConvertTo8(decoded.get(), 0));
  if (!grey) return nullptr;
  auto w = static_cast<std::size_t>(pixGetWidth(grey.get()));
  auto h = static_cast<std::size_t>(pixGetHeight(grey.get()));
  if (w == 0 || h == 0 || static_cast<std::uint64_t>(w) * h > kMaximumImagePixels) return nullptr;
  std::vector<std::uint8_t> bytes(w * h);
  l_uint32* rows = pixGetData(grey.get());
  auto wordsPerLine = static_cast<std::size_t>(pixGetWpl(grey.get()));
  for (std::size_t y = 0; y < h; ++y) {
    l_uint32* line = rows + y * wordsPerLine;
    for (std::size_t x = 0; x < w; ++x) bytes[y * w + x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
  }
  return std::make_shared<const CGImage>(w, h, std::move(bytes));
}

}  // namespace ImageIO
