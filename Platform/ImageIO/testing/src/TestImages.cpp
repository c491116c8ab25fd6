/*
 * Builds image files in memory: PNG through libpng, TIFF through Leptonica, and GIF byte by byte.
 * The PNG and TIFF encoders read a picture's grey pixels, which QR codes may have been drawn into.
 * The GIF path has no pixel buffer: the LZW codes are computed from each image's pixel count and
 * then cut into sub-blocks. A library failure aborts the process, so callers have no error to
 * handle.
 */
#include "ImageIOTesting/TestImages.hpp"

#include <leptonica/allheaders.h>
#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ImageIO::testing {

namespace {

constexpr std::size_t kQuietZone = 4;

struct QRCodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

// Version 0 lets the library pick the smallest symbol that holds the payload, so the side grows
// with the payload's length.
std::unique_ptr<QRcode, QRCodeDeleter> encodeQR(const std::string& payload) {
  std::unique_ptr<QRcode, QRCodeDeleter> code(QRcode_encodeData(
      static_cast<int>(payload.size()), reinterpret_cast<const unsigned char*>(payload.data()), 0, QR_ECLEVEL_M));
  if (!code) std::abort();
  return code;
}

void appendLittleEndian16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Writes LZW codes least significant bit first, as GIF packs them.
class GIFCodeWriter {
 public:
  void write(std::uint32_t code, unsigned width) {
    // Fewer than 8 bits stay pending between calls, so a 12-bit code always fits. The 3-bit codes
    // 4, 0, 6 make 0x184: byte 0x84 goes out and one bit waits.
    pending_ |= static_cast<std::uint64_t>(code) << pendingBits_;
    pendingBits_ += width;
    while (pendingBits_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
      pending_ >>= 8;
      pendingBits_ -= 8;
    }
  }
  std::vector<std::uint8_t> finish() {
    // The last partial byte is padded with zero bits at its top.
    if (pendingBits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
    pending_ = 0;
    pendingBits_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t pending_ = 0;
  unsigned pendingBits_ = 0;
};

unsigned bitLength(std::uint32_t value) {
  unsigned bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// The LZW codes of `pixels` pixels of colour 0 with the minimum code size
// 2 (clear 4, end 5). On one colour the encoder's strings are runs: each
// code it sends is one pixel longer than the one before, so the runs are
// counted rather than the pixels looked up. The table is cleared when full.
std::vector<std::uint8_t> lzwOfOneColour(std::uint64_t pixels) {
  constexpr std::uint32_t kClear = 4;
  constexpr std::uint32_t kEnd = 5;
  constexpr std::uint32_t kFirstFree = 6;
  constexpr std::uint32_t kTableSize = 4096;
  GIFCodeWriter writer;
  std::uint32_t next = kFirstFree;
  // The largest code in use is `next - 1`, so its length sets the width: code 7 is sent in 3 bits,
  // and code 8, sent when `next` is 9, in 4.
  auto width = [&next] { return std::min(12U, std::max(3U, bitLength(next - 1))); };
  writer.write(kClear, 3);
  std::uint64_t run = 1;
  while (pixels > 0) {
    // Only the last run can be cut short, and its length already has a code: 12 pixels go out as
    // runs 1, 2, 3, 4, 2, which are codes 0, 6, 7, 8, 6.
    std::uint64_t taken = std::min(run, pixels);
    // A run of one is the colour's own code; longer runs are the table's.
    auto code = taken == 1 ? 0U : static_cast<std::uint32_t>(kFirstFree + taken - 2);
    writer.write(code, width());
    pixels -= taken;
    if (pixels == 0) break;
    ++next;
    ++run;
    // Reached after runs 1 to 4090, which cover 8,366,095 pixels. The clear code must go out
    // before `next` is reset, while the reader still expects 12-bit codes.
    if (next == kTableSize) {
      writer.write(kClear, width());
      next = kFirstFree;
      run = 1;
    }
  }
  writer.write(kEnd, width());
  return writer.finish();
}

}  // namespace

std::size_t GreyPicture::qrCodeSide(const std::string& payload) {
  return static_cast<std::size_t>(encodeQR(payload)->width) + 2 * kQuietZone;
}

void GreyPicture::drawQRCode(const std::string& payload, std::size_t x, std::size_t y, std::size_t scale) {
  auto code = encodeQR(payload);
  auto modules = static_cast<std::size_t>(code->width);
  auto side = (modules + 2 * kQuietZone) * scale;
  // The quiet zone counts towards the fit: 21 modules at scale 2 need (21 + 8) × 2 = 58 pixels
  // each way. It is not painted, so anything drawn there earlier stays.
  if (x + side > width || y + side > height) std::abort();
  for (std::size_t row = 0; row < modules; ++row) {
    for (std::size_t column = 0; column < modules; ++column) {
      // Only the lowest bit of a module's byte says whether it is dark; the others describe its
      // role in the symbol.
      if ((code->data[row * modules + column] & 1) == 0) continue;
      for (std::size_t dy = 0; dy < scale; ++dy) {
        for (std::size_t dx = 0; dx < scale; ++dx) {
          pixels[(y + (kQuietZone + row) * scale + dy) * width + x + (kQuietZone + column) * scale + dx] = 0;
        }
      }
    }
  }
}

std::vector<std::uint8_t> encodePNG(const GreyPicture& picture) {
  std::vector<std::uint8_t> out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // Without a buffer this call only reports the size needed; the second one writes the file. A row
  // stride of 0 means rows without padding, as `pixels` stores them.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr)) std::abort();
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) std::abort();
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> encodeWhiteGIF(std::uint16_t screenWidth, std::uint16_t screenHeight,
                                         const std::vector<GIFImage>& images) {
  std::vector<std::uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
  appendLittleEndian16(out, screenWidth);
  appendLittleEndian16(out, screenHeight);
  // A global colour table of four colours: white, black, grey, grey.
  out.insert(out.end(), {0x91, 0, 0});
  // The low three bits of 0x91 are 1, giving 2^(1+1) = 4 entries of 3 bytes. White must stay
  // first, since the LZW data uses colour 0.
  out.insert(out.end(), {255, 255, 255, 0, 0, 0, 128, 128, 128, 128, 128, 128});
  for (const auto& image : images) {
    out.push_back(0x2C);
    appendLittleEndian16(out, 0);
    appendLittleEndian16(out, 0);
    appendLittleEndian16(out, image.width);
    appendLittleEndian16(out, image.height);
    out.push_back(0);
    // The minimum code size has to match the clear and end codes in `lzwOfOneColour`: 2 bits make
    // them 4 and 5.
    out.push_back(2);
    auto codes = lzwOfOneColour(static_cast<std::uint64_t>(image.width) * image.height);
    // A sub-block's length is one byte, so 600 bytes of codes become blocks of 255, 255 and 90.
    // The zero length after the loop ends the image's data.
    for (std::size_t at = 0; at < codes.size(); at += 255) {
      auto length = std::min<std::size_t>(255, codes.size() - at);
      out.push_back(static_cast<std::uint8_t>(length));
      out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                 codes.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

std::vector<std::uint8_t> encodeTIFF(const GreyPicture& picture) {
  PIX* pix = pixCreate(static_cast<l_int32>(picture.width), static_cast<l_int32>(picture.height), 8);
  if (!pix) std::abort();
  // Leptonica pads rows to 32-bit words, so a row 3 pixels wide takes 4 bytes there and the buffer
  // cannot be copied whole.
  for (std::size_t y = 0; y < picture.height; ++y) {
    for (std::size_t x = 0; x < picture.width; ++x) {
      pixSetPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), picture.pixels[y * picture.width + x]);
    }
  }
  l_uint8* encoded = nullptr;
  size_t size = 0;
  const bool failed = pixWriteMemTiff(&encoded, &size, pix, IFF_TIFF) != 0 || !encoded;
  pixDestroy(&pix);
  if (failed) std::abort();
  std::vector<std::uint8_t> bytes(encoded, encoded + size);
  std::free(encoded);  // NOLINT(cppcoreguidelines-no-malloc): Leptonica allocates with malloc
  return bytes;
}

}  // namespace ImageIO::testing
