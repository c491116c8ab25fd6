#include "ImageIOTesting/TestImages.hpp"

#include <png.h>
#include <qrencode.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ImageIO::testing {

namespace {

constexpr std::size_t kQuietZone = 4;

struct QRCodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

std::unique_ptr<QRcode, QRCodeDeleter> encodeQR(const std::string& payload) {
  std::unique_ptr<QRcode, QRCodeDeleter> code(QRcode_encodeData(
      static_cast<int>(payload.size()), reinterpret_cast<const unsigned char*>(payload.data()), 0, QR_ECLEVEL_M));
  if (!code) std::abort();
  return code;
}

}  // namespace

std::size_t GreyPicture::qrCodeSide(const std::string& payload) {
  return static_cast<std::size_t>(encodeQR(payload)->width) + 2 * kQuietZone;
}

void GreyPicture::drawQRCode(const std::string& payload, std::size_t x, std::size_t y, std::size_t scale) {
  auto code = encodeQR(payload);
  auto modules = static_cast<std::size_t>(code->width);
  auto side = (modules + 2 * kQuietZone) * scale;
  if (x + side > width || y + side > height) std::abort();
  for (std::size_t row = 0; row < modules; ++row) {
    for (std::size_t column = 0; column < modules; ++column) {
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
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr)) std::abort();
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) std::abort();
  out.resize(size);
  return out;
}

}  // namespace ImageIO::testing
