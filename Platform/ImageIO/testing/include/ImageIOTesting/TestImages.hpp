#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ImageIO::testing {

// A grey picture under construction: white, `width` × `height` pixels.
struct GreyPicture {
  GreyPicture(std::size_t width, std::size_t height) : width(width), height(height), pixels(width * height, 255) {}

  // Draws the QR code of `payload` (8 bit mode, medium error correction)
  // with its top-left corner at (x, y), `scale` pixels per module and the
  // four-module quiet zone left white. Stops the test program when it does
  // not fit.
  void drawQRCode(const std::string& payload, std::size_t x, std::size_t y, std::size_t scale);
  // The side of the QR code of `payload` in modules, quiet zone included.
  static std::size_t qrCodeSide(const std::string& payload);

  std::size_t width;
  std::size_t height;
  std::vector<std::uint8_t> pixels;
};

// The picture as an 8-bit grey PNG file's bytes.
std::vector<std::uint8_t> encodePNG(const GreyPicture& picture);
// The picture as an 8-bit grey TIFF file's bytes (uncompressed).
std::vector<std::uint8_t> encodeTIFF(const GreyPicture& picture);

// One image of a GIF file: its size; every pixel is white.
struct GIFImage {
  std::uint16_t width;
  std::uint16_t height;
};

// A GIF file of white images on a logical screen of `screenWidth` ×
// `screenHeight`, each image LZW-encoded whole (a one-colour image
// compresses about 1,400 to 1, so a small file can declare a huge image and
// still decode to it).
std::vector<std::uint8_t> encodeWhiteGIF(std::uint16_t screenWidth, std::uint16_t screenHeight,
                                         const std::vector<GIFImage>& images);

}  // namespace ImageIO::testing
