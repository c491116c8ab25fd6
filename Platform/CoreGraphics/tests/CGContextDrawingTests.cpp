// Saved states, paths, clipping, fills, strokes, alpha, shadows, text and
// the pixman blur, read back as pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "CoreGraphics/CGBlur.hpp"
#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImage.hpp"

namespace CoreGraphics {
namespace {

struct DrawnPixel {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
};

// The pixel at (x, y) in the context's coordinates (origin bottom left).
DrawnPixel drawnPixelAt(const CGImage& image, std::int64_t x, std::int64_t y) {
  auto row = image.height() - 1 - y;
  const auto* p = image.pixels().data() + row * image.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(CGContextDrawingTest, ARestoredStateBringsBackTheColourAlphaAndClip) {
  auto context = CGContext::createBitmap(20, 10);
  ASSERT_NE(context, nullptr);
  context->setFillColor({1, 0, 0, 1});
  context->saveGState();
  context->setFillColor({0, 0, 1, 1});
  context->setAlpha(0.5);
  context->beginPath();
  context->addRect({{0, 0}, {10, 10}});
  context->clip();
  context->fillRect({{0, 0}, {20, 10}});
  context->restoreGState();
  EXPECT_EQ(context->gStateDepth(), 0U);
  context->fillRect({{15, 0}, {5, 10}});
  // A restore without a save changes nothing.
  context->restoreGState();
  auto image = context->makeImage();
  auto clippedBlue = drawnPixelAt(*image, 5, 5);
  EXPECT_EQ(clippedBlue.blue, 128);
  EXPECT_EQ(clippedBlue.alpha, 128);
  EXPECT_EQ(drawnPixelAt(*image, 12, 5).alpha, 0);  // outside the clip, before the restore
  auto red = drawnPixelAt(*image, 17, 5);
  EXPECT_EQ(red.red, 255);
  EXPECT_EQ(red.alpha, 255);  // the alpha came back to 1
}

TEST(CGContextDrawingTest, RoundedRectanglesAndEllipsesLeaveTheirCornersEmpty) {
  auto context = CGContext::createBitmap(40, 40);
  context->setFillColor({1, 1, 1, 1});
  context->beginPath();
  context->addRoundedRect({{0, 0}, {40, 20}}, 8);
  context->fillPath();
  context->fillEllipseInRect({{0, 20}, {20, 20}});
  auto image = context->makeImage();
  EXPECT_EQ(drawnPixelAt(*image, 0, 0).alpha, 0);      // the rounded corner
  EXPECT_EQ(drawnPixelAt(*image, 20, 10).alpha, 255);  // the middle
  EXPECT_EQ(drawnPixelAt(*image, 10, 0).alpha, 255);   // the straight edge
  EXPECT_EQ(drawnPixelAt(*image, 1, 21).alpha, 0);     // outside the circle
  EXPECT_EQ(drawnPixelAt(*image, 10, 30).alpha, 255);
}

TEST(CGContextDrawingTest, ATriangleFillsBetweenItsLines) {
  auto context = CGContext::createBitmap(8, 8);
  context->setFillColor({0, 1, 0, 1});
  context->beginPath();
  context->moveTo({0, 0});
  context->addLineTo({4, 8});
  context->addLineTo({8, 0});
  context->closePath();
  context->fillPath();
  auto image = context->makeImage();
  EXPECT_EQ(drawnPixelAt(*image, 4, 1).green, 255);
  EXPECT_EQ(drawnPixelAt(*image, 0, 7).alpha, 0);
  EXPECT_EQ(drawnPixelAt(*image, 7, 7).alpha, 0);
}

TEST(CGContextDrawingTest, AStrokeDrawsTheOutlineOnly) {
  auto context = CGContext::createBitmap(20, 20);
  context->setStrokeColor({1, 1, 1, 1});
  context->setLineWidth(2);
  context->beginPath();
  context->addRect({{2, 2}, {16, 16}});
  context->strokePath();
  auto image = context->makeImage();
  EXPECT_EQ(drawnPixelAt(*image, 2, 10).alpha, 255);
  EXPECT_EQ(drawnPixelAt(*image, 10, 10).alpha, 0);
}

TEST(CGContextDrawingTest, AShadowFallsBelowTheShapeBlurredAndTheShapeStaysSharp) {
  auto context = CGContext::createBitmap(60, 60);
  context->saveGState();
  context->setShadow(CGShadow{{0, -10}, 8, {0, 0, 0, 1}});
  context->setFillColor({1, 1, 1, 1});
  context->fillRect({{20, 30}, {20, 20}});
  context->restoreGState();
  auto image = context->makeImage();
  EXPECT_EQ(drawnPixelAt(*image, 30, 40).red, 255);  // the shape itself
  // Below the shape, where only the shadow reaches: dark and soft.
  auto under = drawnPixelAt(*image, 30, 25);
  EXPECT_GT(under.alpha, 100);
  EXPECT_EQ(under.red, 0);
  auto fringe = drawnPixelAt(*image, 30, 17);
  EXPECT_GT(fringe.alpha, 0);
  EXPECT_LT(fringe.alpha, under.alpha);
  EXPECT_EQ(drawnPixelAt(*image, 30, 5).alpha, 0);
}

TEST(CGContextDrawingTest, CentredTextInkSitsInTheMiddleOfItsRectangle) {
  auto context = CGContext::createBitmap(200, 40);
  context->drawText("Delete", {{0, 0}, {200, 40}},
                    {20, CGFontWeight::semibold, {1, 0, 0, 1}, CGTextAlignment::centred});
  auto image = context->makeImage();
  std::int64_t minX = 200;
  std::int64_t maxX = -1;
  for (std::int64_t y = 0; y < 40; ++y) {
    for (std::int64_t x = 0; x < 200; ++x) {
      auto pixel = drawnPixelAt(*image, x, y);
      if (pixel.alpha == 0) continue;
      EXPECT_EQ(pixel.green, 0);
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
    }
  }
  ASSERT_GE(maxX, 0) << "nothing drawn";
  EXPECT_NEAR((minX + maxX) / 2.0, 100, 4);
  EXPECT_GT(minX, 30);
}

TEST(CGContextDrawingTest, HugeOrNonFiniteGeometryDrawsNothingAndNeverFails) {
  auto context = CGContext::createBitmap(10, 10);
  context->setShadow(CGShadow{{0, -1e300}, 1e300, {0, 0, 0, 1}});
  context->fillRect({{0, 0}, {1e300, 1e300}});
  context->setShadow(std::nullopt);
  context->fillEllipseInRect({{std::numeric_limits<double>::quiet_NaN(), 0}, {5, 5}});
  CGTextStyle endless;
  endless.fontSize = std::numeric_limits<double>::infinity();
  context->drawText("x", {{0, 0}, {10, 10}}, endless);
  context->setAlpha(std::numeric_limits<double>::quiet_NaN());
  context->fillRect({{0, 0}, {10, 10}});
  auto image = context->makeImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(drawnPixelAt(*image, 5, 5).alpha, 0);
}

// One bright pixel in the middle of a 21 × 21 image.
std::vector<std::uint8_t> singleBrightPixel() {
  constexpr std::size_t kSide = 21;
  std::vector<std::uint8_t> pixels(kSide * kSide * 4, 0);
  auto* p = pixels.data() + (10 * kSide + 10) * 4;
  p[0] = p[1] = p[2] = p[3] = 255;
  return pixels;
}

TEST(CGBlurTest, AGaussianSpreadsAPointSymmetricallyAndKeepsAFlatAreaFlat) {
  auto blurred = gaussianBlur(singleBrightPixel(), 21, 21, 2, CGBlurEdge::transparent, 0, 0, 21, 21);
  ASSERT_EQ(blurred.size(), 21U * 21 * 4);
  auto at = [&](std::size_t x, std::size_t y) { return blurred[(y * 21 + x) * 4 + 3]; };
  EXPECT_LT(at(10, 10), 255);
  EXPECT_GT(at(10, 10), at(12, 10));
  EXPECT_EQ(at(8, 10), at(12, 10));
  EXPECT_EQ(at(10, 8), at(10, 12));
  EXPECT_EQ(at(0, 0), 0);

  std::vector<std::uint8_t> flat(std::size_t{16} * 16 * 4, 200);
  auto clamped = gaussianBlur(flat, 16, 16, 4, CGBlurEdge::clamp, 0, 0, 16, 16);
  ASSERT_FALSE(clamped.empty());
  EXPECT_EQ(clamped[0], 200);  // the edge reads the edge again
  auto faded = gaussianBlur(flat, 16, 16, 4, CGBlurEdge::transparent, 0, 0, 16, 16);
  EXPECT_LT(faded[3], 200);  // the edge reads transparency
}

TEST(CGBlurTest, BadSizesOrSigmasGiveNothing) {
  auto pixels = singleBrightPixel();
  EXPECT_TRUE(gaussianBlur(pixels, 21, 21, 0, CGBlurEdge::clamp, 0, 0, 21, 21).empty());
  EXPECT_TRUE(
      gaussianBlur(pixels, 21, 21, std::numeric_limits<double>::infinity(), CGBlurEdge::clamp, 0, 0, 21, 21).empty());
  EXPECT_TRUE(gaussianBlur(pixels, 21, 20, 1, CGBlurEdge::clamp, 0, 0, 21, 21).empty());
  EXPECT_TRUE(gaussianBlur(pixels, 21, 21, 1, CGBlurEdge::clamp, 0, 0, kMaximumBitmapSide + 1, 1).empty());
  // A σ far beyond any kernel is cut to the largest one, not refused.
  EXPECT_FALSE(gaussianBlur(pixels, 21, 21, 1e12, CGBlurEdge::clamp, 0, 0, 21, 21).empty());
}

}  // namespace
}  // namespace CoreGraphics
