// Blurs, clamps and crops rendered to pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "CoreImage/CIImage.hpp"

namespace CoreImage {
namespace {

// A width × height image, white on the left half and black (opaque) on
// the right.
std::shared_ptr<const CoreGraphics::CGImage> halfWhiteImage(std::int64_t width, std::int64_t height) {
  // Alpha is 255 throughout, so a lower alpha in a render comes from the blur or the crop. At
  // width 40, columns 0 to 19 are white.
  std::vector<std::uint8_t> pixels;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t level = x < width / 2 ? 255 : 0;
      pixels.insert(pixels.end(), {level, level, level, 255});
    }
  }
  return CoreGraphics::CGImage::make(width, height, std::move(pixels));
}

// Rows count from the top here, unlike the y of the rectangles.
std::uint8_t redAt(const CoreGraphics::CGImage& image, std::int64_t x, std::int64_t row) {
  return image.pixels()[static_cast<std::size_t>(row * image.bytesPerRow() + x * 4)];
}
std::uint8_t alphaAtColumn(const CoreGraphics::CGImage& image, std::int64_t x, std::int64_t row) {
  return image.pixels()[static_cast<std::size_t>(row * image.bytesPerRow() + x * 4 + 3)];
}

// The output is dereferenced, so callers pass an input with no blur or crop and a radius from 0 to
// kMaximumRadius.
CIImage blurred(const CIImage& input, double radius) {
  auto filter = CIFilter::named("CIGaussianBlur");
  EXPECT_TRUE(filter.has_value());
  filter->setInputImage(input);
  filter->setValue(radius, "inputRadius");
  auto output = filter->outputImage();
  EXPECT_TRUE(output.has_value());
  return *output;
}

TEST(CIImageTest, AClampedBlurCroppedToASlotStaysOpaqueToItsEdgesAndSoftensTheBorder) {
  CIImage image(halfWhiteImage(40, 20));
  EXPECT_FALSE(image.isInfinite());
  auto clamped = image.clampedToExtent();
  EXPECT_TRUE(clamped.isInfinite());
  // The crop comes last because the filter gives no output for a cropped input; it also makes the
  // clamped image finite again.
  auto slot = blurred(clamped, 3).croppedTo({{0, 0}, {40, 20}});
  EXPECT_FALSE(slot.isInfinite());
  auto rendered = CIContext().createCGImage(slot, {{0, 0}, {40, 20}});
  ASSERT_NE(rendered, nullptr);
  EXPECT_EQ(rendered->width(), 40);
  EXPECT_EQ(alphaAtColumn(*rendered, 0, 0), 255);  // the edge read the edge again
  // With σ 3 the kernel reaches 9 pixels: column 0 sees white alone and column 39 black alone, so
  // both keep their level.
  EXPECT_EQ(redAt(*rendered, 0, 10), 255);
  EXPECT_EQ(redAt(*rendered, 39, 10), 0);
  // Column 19 is the last white one. Its own weight falls on the white side, which puts the blend
  // above the middle.
  auto nearBorder = redAt(*rendered, 19, 10);
  EXPECT_GT(nearBorder, 128);
  EXPECT_LT(nearBorder, 255);
  EXPECT_LT(redAt(*rendered, 21, 10), 128);
}

TEST(CIImageTest, AnUnclampedBlurFadesAtTheEdgesAndGrowsItsExtentByThreeSigma) {
  auto output = blurred(CIImage(halfWhiteImage(40, 20)), 2);
  // Three times σ 2 is 6 on each side: the origin moves from 0 to -6 and the width grows from 40
  // to 52.
  EXPECT_EQ(output.extent().origin.x, -6);
  EXPECT_EQ(output.extent().size.width, 52);
  auto rendered = CIContext().createCGImage(output, {{0, 0}, {40, 20}});
  ASSERT_NE(rendered, nullptr);
  // Without the clamp, the corner's kernel takes in transparent pixels beyond two sides.
  EXPECT_LT(alphaAtColumn(*rendered, 0, 0), 255);
}

TEST(CIImageTest, ACropLeavesTransparencyOutsideAndOffsetsFollowTheBottomLeftOrigin) {
  CIImage image(halfWhiteImage(40, 20));
  // The bottom half of the white side, as the platform's y points up.
  auto crop = image.croppedTo({{0, 0}, {20, 10}});
  // The render rectangle is larger than the crop, so the bitmap keeps the full 40 × 20 size and
  // shows both sides of the crop's border.
  auto rendered = CIContext().createCGImage(crop, {{0, 0}, {40, 20}});
  ASSERT_NE(rendered, nullptr);
  EXPECT_EQ(alphaAtColumn(*rendered, 5, 15), 255);  // row 15 from the top is in the bottom half
  // Row 5 has its centre at y 14.5, above the crop's top of 10; column 30 below is past its right
  // side at 20.
  EXPECT_EQ(alphaAtColumn(*rendered, 5, 5), 0);
  EXPECT_EQ(alphaAtColumn(*rendered, 30, 15), 0);
}

TEST(CIImageTest, BadRectanglesRadiiAndNamesGiveNothing) {
  CIImage image(halfWhiteImage(8, 8));
  CIContext context;
  // Each rectangle fails a different check: this one misses the 8 × 8 extent, 1e300 is finite but
  // exceeds the side limit, and NaN is not finite.
  EXPECT_EQ(context.createCGImage(image, {{100, 100}, {5, 5}}), nullptr);
  EXPECT_EQ(context.createCGImage(image, {{0, 0}, {1e300, 5}}), nullptr);
  EXPECT_EQ(context.createCGImage(image, {{std::numeric_limits<double>::quiet_NaN(), 0}, {5, 5}}), nullptr);
  EXPECT_FALSE(CIFilter::named("CIBoxBlur").has_value());
  auto filter = CIFilter::named("CIGaussianBlur");
  EXPECT_FALSE(filter->outputImage().has_value());  // no input
  filter->setInputImage(image);
  filter->setValue(std::numeric_limits<double>::infinity(), "inputRadius");
  EXPECT_FALSE(filter->outputImage().has_value());
  // The limit itself is allowed: 1001 gives nothing, 1000 an output. No blur runs here, as
  // outputImage only records the radius.
  filter->setValue(CIFilter::kMaximumRadius + 1, "inputRadius");
  EXPECT_FALSE(filter->outputImage().has_value());
  filter->setValue(CIFilter::kMaximumRadius, "inputRadius");
  EXPECT_TRUE(filter->outputImage().has_value());
}

}  // namespace
}  // namespace CoreImage
