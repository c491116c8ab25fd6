#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImage.hpp"
#include "CoreGraphics/CGImageCoding.hpp"

namespace CoreGraphics {
namespace {

// An opaque image whose pixel (x, y) has red x, green y and blue 7.
std::shared_ptr<const CGImage> gradientImage(std::int64_t width, std::int64_t height) {
  std::vector<std::uint8_t> pixels;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
    }
  }
  return CGImage::make(width, height, std::move(pixels));
}

TEST(CGImageTest, AnImageIsMadeOnlyWithinItsSidesAndOverExactlyItsPixels) {
  EXPECT_NE(CGImage::make(2, 3, std::vector<std::uint8_t>(24)), nullptr);
  EXPECT_EQ(CGImage::make(2, 3, std::vector<std::uint8_t>(23)), nullptr);
  EXPECT_EQ(CGImage::make(0, 3, {}), nullptr);
  EXPECT_EQ(CGImage::make(kMaximumBitmapSide + 1, 1, std::vector<std::uint8_t>((kMaximumBitmapSide + 1) * 4)), nullptr);
}

TEST(CGImageTest, CroppingKeepsThePixelsOfTheRectangleFromTheTopLeft) {
  auto image = gradientImage(5, 4);
  auto crop = CGImageCreateWithImageInRect(*image, {{1, 2}, {3, 2}});
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->width(), 3);
  EXPECT_EQ(crop->height(), 2);
  EXPECT_EQ(crop->pixels()[0], 1);  // red is the column
  EXPECT_EQ(crop->pixels()[1], 2);  // green is the row
  // Clipped to the image; nothing left gives nothing.
  EXPECT_EQ(CGImageCreateWithImageInRect(*image, {{4, 0}, {10, 10}})->width(), 1);
  EXPECT_EQ(CGImageCreateWithImageInRect(*image, {{5, 0}, {1, 1}}), nullptr);
}

TEST(CGContextTest, ABitmapContextIsMadeOnlyWithinTheLargestSide) {
  EXPECT_NE(CGContext::createBitmap(1, 1), nullptr);
  EXPECT_EQ(CGContext::createBitmap(0, 1), nullptr);
  EXPECT_EQ(CGContext::createBitmap(1, kMaximumBitmapSide + 1), nullptr);
  auto empty = CGContext::createBitmap(3, 2)->makeImage();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->pixels(), std::vector<std::uint8_t>(24, 0));
}

TEST(CGContextTest, DrawingAnImageIntoTheWholeContextKeepsItsRowsTopFirst) {
  auto image = gradientImage(4, 3);
  auto context = CGContext::createBitmap(4, 3);
  context->setInterpolationQuality(CGInterpolationQuality::high);
  context->drawImage(*image, {{0, 0}, {4, 3}});
  auto drawn = context->makeImage();
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->pixels(), image->pixels());
}

TEST(CGContextTest, DrawingStretchesTheImageToTheRectangle) {
  std::vector<std::uint8_t> red{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  auto image = CGImage::make(2, 2, red);
  auto context = CGContext::createBitmap(8, 8);
  context->setInterpolationQuality(CGInterpolationQuality::high);
  context->drawImage(*image, {{0, 0}, {8, 4}});  // the bottom half
  auto drawn = context->makeImage();
  EXPECT_EQ(drawn->alphaAt(3, 1), 0);       // top half untouched
  EXPECT_EQ(drawn->alphaAt(3, 6), 255);     // bottom half red
  EXPECT_EQ(drawn->pixels().at(204), 255);  // the red of pixel (3, 6): (6 × 8 + 3) × 4
}

TEST(CGImageCodingTest, PNGKeepsPixelsAndAlpha) {
  std::vector<std::uint8_t> pixels{255, 0, 0, 255, 0, 0, 0, 0, 64, 32, 16, 128, 0, 255, 0, 255};
  auto image = CGImage::make(2, 2, pixels);
  auto png = pngRepresentation(*image);
  ASSERT_TRUE(png.has_value());
  auto decoded = CGImageCreateWithEncodedData(*png);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width(), 2);
  EXPECT_EQ(decoded->height(), 2);
  EXPECT_EQ(decoded->pixels(), pixels);
}

TEST(CGImageCodingTest, JPEGKeepsTheSizeAndRoughlyTheColours) {
  auto image = gradientImage(16, 9);
  auto jpeg = jpegRepresentation(*image, 0.65);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  auto decoded = CGImageCreateWithEncodedData(*jpeg);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width(), 16);
  EXPECT_EQ(decoded->height(), 9);
  EXPECT_EQ(decoded->alphaAt(5, 5), 255);
  EXPECT_NEAR(decoded->pixels().at(360), 10, 8);  // the red of pixel (10, 5): (5 × 16 + 10) × 4
  EXPECT_FALSE(jpegRepresentation(*image, 1.5).has_value());
}

TEST(CGImageCodingTest, BytesThatAreNoImageOrClaimAHugeSizeAreRefused) {
  EXPECT_EQ(CGImageCreateWithEncodedData(std::vector<std::uint8_t>{1, 2, 3}), nullptr);
  auto png = *pngRepresentation(*gradientImage(3, 3));
  // The header's width (bytes 16–19 of the IHDR) set to 100000: refused
  // from the header, before any pixel is decoded.
  auto huge = png;
  huge[16] = 0x00;
  huge[17] = 0x01;
  huge[18] = 0x86;
  huge[19] = 0xA0;
  EXPECT_EQ(CGImageCreateWithEncodedData(huge), nullptr);
  auto cut = std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  EXPECT_EQ(CGImageCreateWithEncodedData(cut), nullptr);
  auto jpeg = *jpegRepresentation(*gradientImage(8, 8), 0.5);
  jpeg.resize(20);
  EXPECT_EQ(CGImageCreateWithEncodedData(jpeg), nullptr);
}

TEST(CTLineTest, ALineOfTextHasInkBoundsAndIsDrawn) {
  CTLine line("W", 40);
  auto bounds = line.imageBounds();
  EXPECT_GT(bounds.size.width, 10);
  EXPECT_GT(bounds.size.height, 10);
  EXPECT_GT(line.typographicWidth(), 10);
  EXPECT_GT(line.ascent(), 0);
  auto context = CGContext::createBitmap(64, 64);
  line.draw(*context, {8, 16});
  auto image = context->makeImage();
  int inked = 0;
  for (std::int64_t y = 0; y < 64; ++y) {
    for (std::int64_t x = 0; x < 64; ++x) inked += image->alphaAt(x, y) > 0 ? 1 : 0;
  }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(CTLine("", 40).imageBounds().size.width, 0);
}

}  // namespace
}  // namespace CoreGraphics
