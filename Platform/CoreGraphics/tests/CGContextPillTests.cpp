#include <gtest/gtest.h>

#include <cstdint>

#include "CoreGraphics/CGContext+Pill.hpp"
#include "CoreGraphics/CGImage.hpp"

namespace CoreGraphics {
namespace {

// The pixel rows are top first: platform y counts from the bottom.
std::uint8_t pillAlphaAtPoint(const CGImage& image, std::int64_t x, std::int64_t y) {
  return image.alphaAt(x, image.height() - 1 - y);
}

TEST(CGContextPillTest, ARoundedFillCoversItsRectangleButNotItsCornersOrBeyond) {
  auto context = CGContext::createBitmap(40, 20);
  ASSERT_NE(context, nullptr);
  fillPillRoundedRect(*context, {{2, 2}, {20, 16}}, 4, {0, 1, 0, 0.5});
  auto image = context->makeImage();
  ASSERT_NE(image, nullptr);
  EXPECT_NEAR(pillAlphaAtPoint(*image, 10, 10), 128, 1);
  EXPECT_EQ(pillAlphaAtPoint(*image, 2, 2), 0);    // the rounded corner
  EXPECT_EQ(pillAlphaAtPoint(*image, 30, 10), 0);  // past the width
  EXPECT_EQ(pillAlphaAtPoint(*image, 10, 19), 0);  // above the top
  // A radius beyond half the height is clamped, not an error.
  fillPillRoundedRect(*context, {{24, 2}, {10, 16}}, 1e9, {0, 0, 0, 1});
  EXPECT_EQ(context->makeImage()->alphaAt(29, 10), 255);
}

TEST(CGContextPillTest, AStrokeDrawsTheOutlineOnly) {
  auto context = CGContext::createBitmap(40, 20);
  strokePillRoundedRect(*context, {{0.5, 0.5}, {39, 19}}, 4, 1, {0, 0, 0, 1});
  auto image = context->makeImage();
  EXPECT_GT(pillAlphaAtPoint(*image, 20, 0), 200);
  EXPECT_EQ(pillAlphaAtPoint(*image, 20, 10), 0);
}

TEST(CGContextPillTest, TextWithTabularDigitsHasOneWidthPerDigitAndDrawsInItsColour) {
  PillTextLine ones("11:11", 11, true);
  PillTextLine eights("88:88", 11, true);
  EXPECT_GT(ones.width(), 0);
  EXPECT_DOUBLE_EQ(ones.width(), eights.width());
  EXPECT_GT(ones.height(), 0);
  auto context = CGContext::createBitmap(60, 20);
  eights.draw(*context, {2, 2}, {1, 0, 0, 1});
  auto image = context->makeImage();
  bool redInk = false;
  for (std::int64_t y = 0; y < image->height(); ++y) {
    for (std::int64_t x = 0; x < image->width(); ++x) {
      const auto* pixel = image->pixels().data() + y * image->bytesPerRow() + x * 4;
      if (pixel[3] > 128 && pixel[0] > 128 && pixel[1] == 0 && pixel[2] == 0) redInk = true;
    }
  }
  EXPECT_TRUE(redInk);
}

}  // namespace
}  // namespace CoreGraphics
