#include "CoreGraphics/CGImageCoding.hpp"

// libjpeg's header needs the C library's FILE first.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace CoreGraphics {

namespace {

bool cgCodingIsPNG(std::span<const std::uint8_t> data) {
  return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

bool cgCodingIsJPEG(std::span<const std::uint8_t> data) {
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

void cgCodingPremultiply(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    unsigned alpha = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * alpha + 127) / 255);
  }
}

std::shared_ptr<const CGImage> cgCodingDecodePNG(std::span<const std::uint8_t> data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) return nullptr;
  if (image.width < 1 || image.height < 1 || image.width > kMaximumBitmapSide || image.height > kMaximumBitmapSide) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return nullptr;
  }
  cgCodingPremultiply(pixels);
  return CGImage::make(image.width, image.height, std::move(pixels));
}

// libjpeg reports a fatal error by calling `error_exit`, which must not
// return: it jumps back to the decoder's or encoder's set point.
struct CGCodingJPEGError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void cgCodingJPEGExit(j_common_ptr info) {
  auto* error = reinterpret_cast<CGCodingJPEGError*>(info->err);  // NOLINT: libjpeg's manager is the first member
  std::longjmp(error->jump, 1);                                   // NOLINT: libjpeg's documented recovery
}

void cgCodingJPEGSilence(j_common_ptr /*info*/) {}

// Decodes into `pixels` (sized by the caller from the header); returns the
// width and height, or zero when decoding fails. No C++ object with a
// destructor lives between the set point and a jump.
bool cgCodingDecodeJPEGInto(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& rgb, std::int64_t& width,
                            std::int64_t& height) {
  jpeg_decompress_struct info{};
  CGCodingJPEGError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = cgCodingJPEGExit;
  error.manager.output_message = cgCodingJPEGSilence;
  if (setjmp(error.jump) != 0) {  // NOLINT: libjpeg's documented recovery
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  if (info.image_width < 1 || info.image_height < 1 || info.image_width > kMaximumBitmapSide ||
      info.image_height > kMaximumBitmapSide) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  if (info.output_components != 3 || width < 1 || height < 1 || width > kMaximumBitmapSide ||
      height > kMaximumBitmapSide) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  rgb.resize(static_cast<std::size_t>(width * height * 3));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(width) * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

std::shared_ptr<const CGImage> cgCodingDecodeJPEG(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> rgb;
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (!cgCodingDecodeJPEGInto(data, rgb, width, height)) return nullptr;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
  for (std::size_t i = 0, j = 0; j + 2 < rgb.size(); i += 4, j += 3) {
    pixels[i] = rgb[j];
    pixels[i + 1] = rgb[j + 1];
    pixels[i + 2] = rgb[j + 2];
    pixels[i + 3] = 255;
  }
  return CGImage::make(width, height, std::move(pixels));
}

bool cgCodingEncodeJPEGInto(const std::vector<std::uint8_t>& rgb, std::int64_t width, std::int64_t height, int quality,
                            unsigned char*& buffer, unsigned long& size) {
  jpeg_compress_struct info{};
  CGCodingJPEGError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = cgCodingJPEGExit;
  error.manager.output_message = cgCodingJPEGSilence;
  if (setjmp(error.jump) != 0) {  // NOLINT: libjpeg's documented recovery
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg reads the row only; its interface is not const.
    auto* row = const_cast<JSAMPLE*>(rgb.data() + static_cast<std::size_t>(info.next_scanline) *  // NOLINT
                                                      static_cast<std::size_t>(width) * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::shared_ptr<const CGImage> CGImageCreateWithEncodedData(std::span<const std::uint8_t> data) {
  if (cgCodingIsPNG(data)) return cgCodingDecodePNG(data);
  if (cgCodingIsJPEG(data)) return cgCodingDecodeJPEG(data);
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> pngRepresentation(const CGImage& image) {
  // PNG stores straight alpha: undo the premultiplication.
  std::vector<std::uint8_t> straight(image.pixels());
  for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
    unsigned alpha = straight[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      straight[i + c] =
          alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255U, (straight[i + c] * 255U + alpha / 2) / alpha));
    }
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&png, nullptr, &size, 0, straight.data(), 0, nullptr) == 0 || size == 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(size);
  if (png_image_write_to_memory(&png, bytes.data(), &size, 0, straight.data(), 0, nullptr) == 0) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> jpegRepresentation(const CGImage& image, double compressionFactor) {
  if (!(compressionFactor >= 0 && compressionFactor <= 1)) return std::nullopt;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width() * image.height() * 3));
  const auto& pixels = image.pixels();
  for (std::size_t i = 0, j = 0; i + 3 < pixels.size(); i += 4, j += 3) {
    rgb[j] = pixels[i];
    rgb[j + 1] = pixels[i + 1];
    rgb[j + 2] = pixels[i + 2];
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The factor is within 0…1 (checked above), so the quality is 0…100.
  auto quality = static_cast<int>(std::lround(compressionFactor * 100));
  bool encoded = cgCodingEncodeJPEGInto(rgb, image.width(), image.height(), quality, buffer, size);
  std::optional<std::vector<std::uint8_t>> bytes;
  if (encoded && buffer != nullptr && size > 0) bytes.emplace(buffer, buffer + size);
  std::free(buffer);  // NOLINT: libjpeg's memory destination allocates with malloc
  return bytes;
}

}  // namespace CoreGraphics
