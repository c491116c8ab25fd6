#include "DeclaredImageSize.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace ImageIO {

namespace {

// A cursor over the bytes that refuses to read past their end.
class DeclaredSizeReader {
 public:
  explicit DeclaredSizeReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool atEnd() const { return at_ >= bytes_.size(); }
  bool has(std::size_t count) const { return count <= bytes_.size() - at_; }
  bool skip(std::size_t count) {
    if (!has(count)) return false;
    at_ += count;
    return true;
  }
  std::optional<std::uint8_t> byte() {
    if (!has(1)) return std::nullopt;
    return bytes_[at_++];
  }
  std::optional<std::uint32_t> bigEndian(std::size_t count) {
    if (!has(count)) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes_[at_++];
    return value;
  }
  std::optional<std::uint32_t> littleEndian16() {
    if (!has(2)) return std::nullopt;
    std::uint32_t value = bytes_[at_] | (static_cast<std::uint32_t>(bytes_[at_ + 1]) << 8);
    at_ += 2;
    return value;
  }
  bool startsWith(std::span<const std::uint8_t> expected) const {
    if (!has(expected.size())) return false;
    auto here = bytes_.subspan(at_, expected.size());
    return std::equal(expected.begin(), expected.end(), here.begin());
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::optional<DeclaredImageSize> declaredSize(std::uint64_t width, std::uint64_t height, std::uint64_t decoded) {
  if (width == 0 || height == 0) return std::nullopt;
  return DeclaredImageSize{width, height, std::max(decoded, width * height)};
}

std::optional<DeclaredImageSize> pngSize(DeclaredSizeReader reader) {
  constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  constexpr std::array<std::uint8_t, 4> kHeaderChunk{'I', 'H', 'D', 'R'};
  constexpr std::uint32_t kLargestSide = 0x7FFFFFFF;
  if (!reader.startsWith(kSignature) || !reader.skip(kSignature.size())) return std::nullopt;
  // The first chunk is the 13-byte header.
  if (reader.bigEndian(4) != 13U || !reader.startsWith(kHeaderChunk) || !reader.skip(kHeaderChunk.size())) {
    return std::nullopt;
  }
  auto width = reader.bigEndian(4);
  auto height = reader.bigEndian(4);
  if (!width || !height || *width > kLargestSide || *height > kLargestSide) return std::nullopt;
  return declaredSize(*width, *height, 0);
}

// Skips a GIF's data sub-blocks up to their empty terminator.
bool skipGIFSubBlocks(DeclaredSizeReader& reader) {
  for (;;) {
    auto length = reader.byte();
    if (!length) return false;
    if (*length == 0) return true;
    if (!reader.skip(*length)) return false;
  }
}

// Skips the colour table that a GIF packed-fields byte announces.
bool skipGIFColourTable(DeclaredSizeReader& reader, std::uint8_t packed) {
  if ((packed & 0x80) == 0) return true;
  return reader.skip(std::size_t{3} << ((packed & 0x07) + 1));
}

std::optional<DeclaredImageSize> gifSize(DeclaredSizeReader reader) {
  constexpr std::array<std::uint8_t, 6> k87a{'G', 'I', 'F', '8', '7', 'a'};
  constexpr std::array<std::uint8_t, 6> k89a{'G', 'I', 'F', '8', '9', 'a'};
  if ((!reader.startsWith(k87a) && !reader.startsWith(k89a)) || !reader.skip(k87a.size())) return std::nullopt;
  auto screenWidth = reader.littleEndian16();
  auto screenHeight = reader.littleEndian16();
  auto packed = reader.byte();
  // The background colour and the aspect ratio.
  if (!screenWidth || !screenHeight || !packed || !reader.skip(2) || !skipGIFColourTable(reader, *packed)) {
    return std::nullopt;
  }
  std::uint64_t imagePixels = 0;
  bool sawImage = false;
  while (!reader.atEnd()) {
    auto introducer = reader.byte();
    if (introducer == 0x3B) break;  // the trailer
    if (introducer == 0x21) {
      // An extension: its label, then its sub-blocks.
      if (!reader.skip(1) || !skipGIFSubBlocks(reader)) return std::nullopt;
      continue;
    }
    if (introducer != 0x2C) return std::nullopt;
    // An image descriptor: left and top, then the size.
    if (!reader.skip(4)) return std::nullopt;
    auto width = reader.littleEndian16();
    auto height = reader.littleEndian16();
    auto imagePacked = reader.byte();
    if (!width || !height || !imagePacked || *width == 0 || *height == 0) return std::nullopt;
    // The LZW minimum code size, then the image's data.
    if (!skipGIFColourTable(reader, *imagePacked) || !reader.skip(1) || !skipGIFSubBlocks(reader)) {
      return std::nullopt;
    }
    // At most 2^32 per image, and fewer images than bytes: no overflow.
    imagePixels += static_cast<std::uint64_t>(*width) * *height;
    sawImage = true;
  }
  if (!sawImage) return std::nullopt;
  return declaredSize(*screenWidth, *screenHeight, imagePixels);
}

bool isJPEGFrameHeader(std::uint8_t marker) {
  // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<DeclaredImageSize> jpegSize(DeclaredSizeReader reader) {
  constexpr std::array<std::uint8_t, 2> kStartOfImage{0xFF, 0xD8};
  if (!reader.startsWith(kStartOfImage) || !reader.skip(kStartOfImage.size())) return std::nullopt;
  while (!reader.atEnd()) {
    if (reader.byte() != 0xFF) return std::nullopt;
    auto marker = reader.byte();
    // Fill bytes before a marker.
    while (marker == 0xFF) marker = reader.byte();
    if (!marker) return std::nullopt;
    // Markers without a segment.
    if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) continue;
    // The image ends, a second image starts or the scan starts before any
    // frame header.
    if (*marker == 0xD8 || *marker == 0xD9 || *marker == 0xDA || *marker == 0x00) return std::nullopt;
    auto length = reader.bigEndian(2);
    if (!length || *length < 2) return std::nullopt;
    if (isJPEGFrameHeader(*marker)) {
      // Precision, then the height and the width; a height of zero (set
      // later by a DNL segment) is refused.
      if (*length < 8 || !reader.skip(1)) return std::nullopt;
      auto height = reader.bigEndian(2);
      auto width = reader.bigEndian(2);
      if (!height || !width) return std::nullopt;
      return declaredSize(*width, *height, 0);
    }
    if (!reader.skip(*length - 2)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DeclaredImageSize> readDeclaredImageSize(DeclaredImageFormat format,
                                                       std::span<const std::uint8_t> bytes) {
  DeclaredSizeReader reader(bytes);
  switch (format) {
    case DeclaredImageFormat::png:
      return pngSize(reader);
    case DeclaredImageFormat::gif:
      return gifSize(reader);
    case DeclaredImageFormat::jpeg:
      return jpegSize(reader);
  }
  return std::nullopt;
}

}  // namespace ImageIO
