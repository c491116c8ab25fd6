/*
 * Fixes the arithmetic of the image transforms: trimming, fitting, rounding, cropping, the choice
 * among bitmaps, and decimal scaling. Images are built in memory from raw pixels, with no fixture,
 * files or shared state, so the tests do not depend on their order. The tables hold one situation
 * per row, with the expected numbers beside the input. A null pointer or an empty optional is the
 * answer for "nothing to do" or "cannot be made", and the tests tell that apart from a result of
 * the wrong size.
 */
#include "TolvaneDesktopApp/WebViewImages/ImageTransforms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CoreGraphics/CGImage.hpp"
#include "TolvaneDesktopApp/WebViewImages/IPCImageTransform.hpp"

namespace tolvane {
namespace {

using CoreGraphics::CGImage;

// A width × height image, transparent except the opaque rectangle of
// columns [x0, x1] and rows [y0, y1] (top row 0).
std::shared_ptr<const CGImage> imageWithContent(std::int64_t width, std::int64_t height, std::int64_t x0,
                                                std::int64_t x1, std::int64_t y0, std::int64_t y1,
                                                std::uint8_t alpha = 255) {
  // A zeroed buffer is fully transparent. Both ends of the ranges below are inclusive, so x1 = -1
  // with x0 = 0 draws nothing, which is how the fully transparent case is made.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4), 0);
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      auto* pixel = pixels.data() + (y * width + x) * 4;
      pixel[0] = alpha;
      pixel[3] = alpha;
    }
  }
  return CGImage::make(width, height, std::move(pixels));
}

std::shared_ptr<const CGImage> opaqueImage(std::int64_t width, std::int64_t height) {
  // The ends are inclusive, hence the - 1 on both sides.
  return imageWithContent(width, height, 0, width - 1, 0, height - 1);
}

struct TrimCase {
  const char* name;
  std::shared_ptr<const CGImage> image;
  // False means that the function returns null, and the fields after this one are then not looked
  // at.
  bool trimmed;
  std::int64_t width;
  std::int64_t height;
  // The first content pixel's place in the result.
  std::int64_t contentX;
  std::int64_t contentY;
};

TEST(ImageTransformsTest, TrimmingRemovesTheSmallestMarginOnEverySideWithinItsCap) {
  // Content in columns 10–89 and rows 5–94 leaves margins of 10 and 5. The smallest, 5, comes off
  // each side, giving 90 × 90. Content in the central 20 × 20 has margins of 40, but the cap on a
  // side of 100 is 25, so 50 × 50 remains and the content starts at 40 - 25 = 15. Alpha 24 still
  // counts as empty and 25 as content.
  const TrimCase cases[] = {
      {"a side below 2", imageWithContent(1, 100, 0, 0, 40, 60), false, 0, 0, 0, 0},
      {"content in columns 10-89, rows 5-94", imageWithContent(100, 100, 10, 89, 5, 94), true, 90, 90, 5, 0},
      {"content only in the central 20 x 20", imageWithContent(100, 100, 40, 59, 40, 59), true, 50, 50, 15, 15},
      {"fully transparent", imageWithContent(10, 10, 0, -1, 0, -1), false, 0, 0, 0, 0},
      {"all alpha at most 24", imageWithContent(10, 10, 2, 7, 2, 7, 24), false, 0, 0, 0, 0},
      {"content touching an edge", imageWithContent(10, 10, 0, 5, 3, 5), false, 0, 0, 0, 0},
      {"alpha 25 counts", imageWithContent(10, 10, 2, 7, 2, 7, 25), true, 6, 6, 0, 0},
  };
  for (const auto& c : cases) {
    auto trimmed = trimmingTransparentPadding(*c.image);
    ASSERT_EQ(trimmed != nullptr, c.trimmed) << c.name;
    if (!trimmed) continue;
    EXPECT_EQ(trimmed->width(), c.width) << c.name;
    EXPECT_EQ(trimmed->height(), c.height) << c.name;
    EXPECT_GT(trimmed->alphaAt(c.contentX, c.contentY), 24) << c.name;
    // The pixel just left of the content must be empty, which fixes the crop's offset exactly.
    // With contentX at 0 there is no such pixel.
    if (c.contentX > 0) {
      EXPECT_EQ(trimmed->alphaAt(c.contentX - 1, c.contentY), 0) << c.name;
    }
  }
}

TEST(ImageTransformsTest, TrimmingCropsFromTheSmallestMarginsOrigin) {
  // Columns 10–89, rows 5–94: 5 removed on every side, so the crop starts at
  // (5, 5) and the content's first column lands at 5, its first row at 0.
  auto trimmed = trimmingTransparentPadding(*imageWithContent(100, 100, 10, 89, 5, 94));
  ASSERT_NE(trimmed, nullptr);
  EXPECT_EQ(trimmed->alphaAt(4, 0), 0);
  EXPECT_EQ(trimmed->alphaAt(5, 0), 255);
  // The last content pixel (89, 94) moves by 5 to (84, 89), the bottom row of the crop. Column 85
  // is still inside the 90-pixel width but empty.
  EXPECT_EQ(trimmed->alphaAt(84, 89), 255);
  EXPECT_EQ(trimmed->alphaAt(85, 89), 0);
}

struct IconSizeCase {
  std::optional<double> width;
  std::optional<double> height;
  std::int64_t pixelWidth;
  std::int64_t pixelHeight;
  ImageSize size;
};

TEST(ImageTransformsTest, TheIconSizeFitsTheBoxKeepingProportions) {
  // 128 × 64 has the ratio 2, so a box of 32 × 32 gives 32 × 16, and a height of 32 alone gives 64
  // × 32. If either pixel side is 0 the ratio is unknown: a single given side is then used for
  // both, and a full box is returned as it is.
  const IconSizeCase cases[] = {
      {32, 32, 128, 64, {32, 16}},
      {std::nullopt, 32, 128, 64, {64, 32}},
      {32, std::nullopt, 0, 0, {32, 32}},
      {std::nullopt, std::nullopt, 128, 64, {128, 64}},
      {32, std::nullopt, 128, 64, {32, 16}},
      {32, 32, 64, 128, {16, 32}},
      {std::nullopt, 32, 0, 5, {32, 32}},
      {32, 16, 0, 0, {32, 16}},
      // Scaled up to the box.
      {64, 64, 16, 16, {64, 64}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iconSize(c.width, c.height, c.pixelWidth, c.pixelHeight), c.size)
        << c.width.value_or(-1) << " " << c.height.value_or(-1) << " " << c.pixelWidth << "x" << c.pixelHeight;
  }
}

TEST(ImageTransformsTest, RedrawingRoundsHalvesAwayAndRaisesToOneAndSkipsAMatchingSize) {
  auto image = opaqueImage(32, 32);
  // 31.5 rounds to 32, and 0.2 rounds to 0 but is raised to 1.
  auto redrawn = resized(image, 31.5, 0.2);
  ASSERT_NE(redrawn, nullptr);
  EXPECT_EQ(redrawn->width(), 32);
  EXPECT_EQ(redrawn->height(), 1);
  EXPECT_NE(redrawn, image);
  // The same pointer comes back, not an equal copy, so a matching size costs no redraw.
  EXPECT_EQ(resized(image, 32, 32), image);
  auto smaller = resized(image, 16.4, 8.5);
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(smaller->width(), 16);
  EXPECT_EQ(smaller->height(), 9);
  EXPECT_EQ(smaller->alphaAt(8, 4), 255);
}

TEST(ImageTransformsTest, SizesThatCannotBeMadeAreRefusedWithoutAllocating) {
  auto image = opaqueImage(4, 4);
  // The values go from just over the limit of 8192 to ones that do not fit a 64-bit integer, such
  // as 9.3e18, and to infinity and NaN. Converting those to an integer is undefined in C++, so the
  // range has to be checked before the conversion.
  for (double bad : {8193.0, 1e30, 9.3e18, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN(), -1e300}) {
    EXPECT_EQ(resized(image, bad, 4), nullptr) << bad;
    EXPECT_EQ(resized(image, 4, bad), nullptr) << bad;
  }
  // The limit is inclusive: 8192 itself is still drawn.
  EXPECT_NE(resized(image, 8192, 1), nullptr);
  EXPECT_FALSE(roundedImageSide(9.3e18).has_value());
  // Halves round away from zero for negative values too. This function does not raise its result
  // to 1; resized() gives that minimum.
  EXPECT_EQ(roundedImageSide(-2.5), -3);
  auto square = SourceImage::withBitmap(opaqueImage(4, 4));
  EXPECT_FALSE(thumbnailSize(1e300, std::nullopt, square).has_value());
  EXPECT_FALSE(thumbnailSize(9000, 10, square).has_value());
}

TEST(ImageTransformsTest, TheThumbnailSizeTakesBothSidesExactly) {
  auto square = SourceImage::withBitmap(opaqueImage(100, 100));
  // Both sides are taken as given even though the source is square, unlike iconSize, which would
  // keep the proportions.
  EXPECT_EQ(thumbnailSize(40, 20, square), (std::pair<std::int64_t, std::int64_t>{40, 20}));
  EXPECT_EQ(thumbnailSize(40, std::nullopt, square), (std::pair<std::int64_t, std::int64_t>{40, 40}));
  // The absent width follows the square's ratio, so both sides are 30.5 and round to 31.
  EXPECT_EQ(thumbnailSize(std::nullopt, 30.5, square), (std::pair<std::int64_t, std::int64_t>{31, 31}));
  EXPECT_EQ(thumbnailSize(std::nullopt, std::nullopt, square), (std::pair<std::int64_t, std::int64_t>{100, 100}));
  EXPECT_EQ(thumbnailSize(0.2, 0.4, square), (std::pair<std::int64_t, std::int64_t>{1, 1}));
  auto drawn = drawThumbnail(square, {40, 20});
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->width(), 40);
  EXPECT_EQ(drawn->height(), 20);
}

TEST(ImageTransformsTest, TheCentredSquareStartsAtHalfTheDifference) {
  std::vector<std::uint8_t> pixels;
  // The red value is the pixel's index: 0–4 in the first row and 5–9 in the second, so each pixel
  // tells where it came from.
  for (std::uint8_t i = 0; i < 10; ++i) pixels.insert(pixels.end(), {i, 0, 0, 255});
  auto image = CGImage::make(5, 2, pixels);
  // The width exceeds the height by 3, and half of that, rounded down, makes the crop start at
  // column 1.
  auto square = centerSquareCropped(*image);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->width(), 2);
  EXPECT_EQ(square->height(), 2);
  // Pixel (1, 0) of the original is the square's first.
  EXPECT_EQ(square->pixels()[0], 1);
  // Byte 8 is where the third pixel starts, which is the first of the second row: 5 + 1 = 6.
  EXPECT_EQ(square->pixels()[8], 6);  // (1, 1)
  auto wrapped = squareCropped(SourceImage::withBitmap(image));
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_EQ(wrapped->size(), (Foundation::CGSize{2, 2}));
}

TEST(ImageTransformsTest, ProportionsComeFromTheSizeThenTheRepresentations) {
  SourceImage sized({128, 64});
  EXPECT_EQ(aspectRatio(sized), 2.0);
  SourceImage unsized;
  EXPECT_EQ(aspectRatio(unsized), std::nullopt);
  // A representation with a zero side has no usable ratio and is passed over, so the next one
  // decides: 30 / 10 = 3.
  unsized.addRepresentation({{0, 5}, 0, 0, nullptr, {}});
  unsized.addRepresentation({{30, 10}, 0, 0, nullptr, {}});
  EXPECT_EQ(aspectRatio(unsized), 3.0);
  // Both representations have zero pixel sides and no bitmap, so a ratio is known but no pixel
  // size.
  EXPECT_EQ(pixelSize(unsized), std::nullopt);
  EXPECT_EQ(pixelSize(SourceImage::withBitmap(opaqueImage(7, 3))), (std::pair<std::int64_t, std::int64_t>{7, 3}));
}

TEST(ImageTransformsTest, TheProposedRectanglePicksTheBitmapThatCoversIt) {
  SourceImage icon({32, 32});
  for (std::int64_t side : {16, 32, 128, 512}) {
    auto bitmap = opaqueImage(side, side);
    // All four have the same size of 32 × 32 and differ only in pixels, so the pixel count alone
    // decides which is picked.
    icon.addRepresentation({{32, 32}, side, side, bitmap, {}});
  }
  EXPECT_EQ(targetSizeImage(std::nullopt, std::nullopt, icon), nullptr);
  // The smallest bitmap that covers the request wins: 32 is met exactly, 33 needs the 128 one, and
  // 600 is more than any has, so the largest is used.
  EXPECT_EQ(targetSizeImage(32, 32, icon)->width(), 32);
  EXPECT_EQ(targetSizeImage(33, std::nullopt, icon)->width(), 128);
  EXPECT_EQ(targetSizeImage(std::nullopt, 600, icon)->width(), 512);
  EXPECT_EQ(icon.cgImage(std::nullopt)->width(), 512);
  // A drawing handler is drawn at the proposed size.
  auto drawn = SourceImage::withDrawingHandler({64, 64}, [](CoreGraphics::CGContext& context, Foundation::CGRect rect) {
    context.fillRoundedRectWithVerticalGradient(rect, 0, {1, 0, 0, 1}, {0, 0, 1, 1});
    return true;
  });
  // The absent height follows the square drawing, giving 48 × 48.
  auto proposed = targetSizeImage(48, std::nullopt, drawn);
  ASSERT_NE(proposed, nullptr);
  EXPECT_EQ(proposed->width(), 48);
  EXPECT_EQ(proposed->height(), 48);
  EXPECT_EQ(proposed->alphaAt(24, 24), 255);
  // Top red, bottom blue.
  EXPECT_GT(proposed->pixels()[0], proposed->pixels()[2]);
  // With no proposed size, the handler is drawn at the image's own 64 × 64.
  EXPECT_EQ(drawn.cgImage(std::nullopt)->width(), 64);
}

TEST(ImageTransformsTest, ThePreviewSizesFitTheBox) {
  // The ratio is width over height: 2.0 fills the width and halves the height, while 0.5 does the
  // reverse. An unknown ratio returns the box, with each side raised to at least 1.
  EXPECT_EQ(previewProposedSize({80, 80}, 2.0), (ImageSize{80, 40}));
  EXPECT_EQ(previewProposedSize({80, 80}, 0.5), (ImageSize{40, 80}));
  EXPECT_EQ(previewProposedSize({80, 80}, std::nullopt), (ImageSize{80, 80}));
  EXPECT_EQ(previewProposedSize({0.5, 0.5}, std::nullopt), (ImageSize{1, 1}));
  EXPECT_EQ(previewFittedSize({80, 80}, 200, 100), (ImageSize{80, 40}));
  EXPECT_EQ(previewFittedSize({80, 80}, 100, 200), (ImageSize{40, 80}));
  // A bitmap without pixels has no proportions to keep, so the box is returned unchanged.
  EXPECT_EQ(previewFittedSize({80, 40}, 0, 0), (ImageSize{80, 40}));
}

TEST(IPCImageTransformTest, ScalingMultipliesThePresentSizesInDecimal) {
  IPCImageTransform transform{Foundation::Decimal::fromString("12.5"), std::nullopt, false};
  auto doubled = transform.scaled(Foundation::Decimal::fromInteger(2));
  EXPECT_EQ(doubled.width, Foundation::Decimal::fromString("25"));
  EXPECT_EQ(doubled.height, std::nullopt);
  EXPECT_FALSE(doubled.trimTransparentPadding);
  IPCImageTransform tenth{Foundation::Decimal::fromString("0.1"), Foundation::Decimal::fromString("0.3"), true};
  // 0.1 × 3 is 0.3 exactly, as no double product is.
  EXPECT_EQ(tenth.scaled(Foundation::Decimal::fromInteger(3)).width, Foundation::Decimal::fromString("0.3"));
  EXPECT_EQ(tenth.scaled(Foundation::Decimal::fromInteger(3)).height, Foundation::Decimal::fromString("0.9"));
  // 12.5 and 12.50 are the same number written differently. They must hash alike, or equal
  // transforms could be missed in a hash table.
  EXPECT_EQ(std::hash<IPCImageTransform>{}(transform),
            std::hash<IPCImageTransform>{}({Foundation::Decimal::fromString("12.50"), std::nullopt, false}));
}

}  // namespace
}  // namespace tolvane
