#include "ImageIO/CGImageSource.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageIOTesting/TestImages.hpp"

namespace {

using namespace ImageIO;
namespace images = ImageIO::testing;

TEST(CGImageSourceTest, DecodesAPNGToItsGreyPixels) {
  images::GreyPicture picture(3, 2);
  picture.pixels = {0, 128, 255, 10, 20, 30};
  auto source = CGImageSourceCreateWithData(images::encodePNG(picture));
  ASSERT_TRUE(source);
  auto image = CGImageSourceCreateImageAtIndex(*source, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 3U);
  EXPECT_EQ(image->height(), 2U);
  EXPECT_EQ(image->pixels(), picture.pixels);
  // A source has one image.
  EXPECT_FALSE(CGImageSourceCreateImageAtIndex(*source, 1));
}

TEST(CGImageSourceTest, BytesThatAreNoImageGiveNothing) {
  std::string text = "not an image at all";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  EXPECT_FALSE(CGImageSourceCreateWithData(bytes));
  EXPECT_FALSE(CGImageSourceCreateWithData({}));

  // A PNG signature with a cut-off body is a source that gives no image.
  auto truncated = images::encodePNG(images::GreyPicture(8, 8));
  truncated.resize(truncated.size() / 2);
  auto source = CGImageSourceCreateWithData(truncated);
  if (source) {
    EXPECT_FALSE(CGImageSourceCreateImageAtIndex(*source, 0));
  }
}

TEST(CGImageSourceTest, AnImageLargerThanTheLimitIsRefused) {
  // One column past 100,000,000 pixels; white compresses to a small file.
  images::GreyPicture picture(10'001, 10'000);
  auto source = CGImageSourceCreateWithData(images::encodePNG(picture));
  ASSERT_TRUE(source);
  EXPECT_FALSE(CGImageSourceCreateImageAtIndex(*source, 0));
}

}  // namespace
