#include "ImageIO/CGImageSource.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../src/DeclaredImageSize.hpp"
#include "ImageIOTesting/TestImages.hpp"

namespace {

using namespace ImageIO;
namespace images = ImageIO::testing;

// The process's peak resident memory (VmHWM) in KiB, and its reset to the
// current size: what a decoder touched in between shows as the growth.
std::int64_t peakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}
void resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  ASSERT_TRUE(clear.flush()) << "/proc/self/clear_refs cannot be written";
}

// Expects the image of `bytes` refused with less than 32 MiB of memory
// touched on the way: its pixels were never decoded.
void expectRefusedWithoutDecoding(const std::vector<std::uint8_t>& bytes) {
  auto source = CGImageSourceCreateWithData(bytes);
  ASSERT_TRUE(source);
  resetPeakMemory();
  auto before = peakMemoryKiB();
  EXPECT_FALSE(CGImageSourceCreateImageAtIndex(*source, 0));
  EXPECT_LT(peakMemoryKiB() - before, 32 * 1024) << "KiB touched while refusing";
}

std::vector<std::uint8_t> bigEndian(std::uint32_t value, int bytes) {
  std::vector<std::uint8_t> out;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  return out;
}
void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// A PNG's signature and header chunk (with a CRC of zeros) and nothing
// after: what the header declares, without pixels.
std::vector<std::uint8_t> pngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  append(out, bigEndian(13, 4));
  append(out, {'I', 'H', 'D', 'R'});
  append(out, bigEndian(width, 4));
  append(out, bigEndian(height, 4));
  append(out, {8, 0, 0, 0, 0, 0, 0, 0, 0});
  return out;
}

// A JPEG's start, an APP0 segment, and a baseline frame header declaring
// `width` × `height` grey pixels.
std::vector<std::uint8_t> jpegHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  append(out, {0xFF, 0xFF, 0xC0, 0x00, 0x0B, 8});
  append(out, bigEndian(height, 2));
  append(out, bigEndian(width, 2));
  append(out, {1, 1, 0x11, 0});
  return out;
}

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

TEST(CGImageSourceTest, AGIFDeclaringAHugeImageIsRefusedBeforeAnyPixelIsDecoded) {
  // One 20000 × 20000 image that really decodes: a small file.
  auto gif = images::encodeWhiteGIF(20'000, 20'000, {{20'000, 20'000}});
  EXPECT_LT(gif.size(), 512U * 1024);
  // Decoding it would touch 400 MB.
  expectRefusedWithoutDecoding(gif);
}

TEST(CGImageSourceTest, AGIFWithinTheLimitDecodesToItsPixels) {
  struct Case {
    const char* name;
    std::uint16_t width;
    std::uint16_t height;
  };
  // The second is large enough for the encoder's table to fill and clear.
  for (const auto& test : std::vector<Case>{{"small", 300, 200}, {"past a table clear", 3000, 3000}}) {
    SCOPED_TRACE(test.name);
    auto source =
        CGImageSourceCreateWithData(images::encodeWhiteGIF(test.width, test.height, {{test.width, test.height}}));
    ASSERT_TRUE(source);
    auto image = CGImageSourceCreateImageAtIndex(*source, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), test.width);
    EXPECT_EQ(image->height(), test.height);
    EXPECT_EQ(std::count(image->pixels().begin(), image->pixels().end(), 255),
              static_cast<std::ptrdiff_t>(image->pixels().size()));
  }
}

TEST(CGImageSourceTest, EachFormatsDeclaredSizeIsReadFromItsHeader) {
  struct Case {
    const char* name;
    DeclaredImageFormat format;
    std::vector<std::uint8_t> bytes;
    std::optional<DeclaredImageSize> declared;
  };
  const std::vector<Case> cases{
      {"PNG", DeclaredImageFormat::png, pngHeader(20'000, 30'000), DeclaredImageSize{20'000, 30'000, 600'000'000}},
      {"JPEG", DeclaredImageFormat::jpeg, jpegHeader(65'535, 2), DeclaredImageSize{65'535, 2, 131'070}},
      {"GIF, one image", DeclaredImageFormat::gif, images::encodeWhiteGIF(40, 30, {{40, 30}}),
       DeclaredImageSize{40, 30, 1'200}},
      // The decoder reads every image of the file.
      {"GIF, three images", DeclaredImageFormat::gif, images::encodeWhiteGIF(40, 30, {{40, 30}, {100, 100}, {5, 5}}),
       DeclaredImageSize{40, 30, 11'225}},
      {"GIF, a small screen and a huge image", DeclaredImageFormat::gif,
       images::encodeWhiteGIF(10, 10, {{10, 10}, {20'000, 20'000}}), DeclaredImageSize{10, 10, 400'000'100}},
      {"PNG, zero width", DeclaredImageFormat::png, pngHeader(0, 10), std::nullopt},
      {"PNG, a side past 2^31 - 1", DeclaredImageFormat::png, pngHeader(0x80000000, 1), std::nullopt},
      {"JPEG, height set later", DeclaredImageFormat::jpeg, jpegHeader(10, 0), std::nullopt},
      {"GIF, no image", DeclaredImageFormat::gif, images::encodeWhiteGIF(10, 10, {}), std::nullopt},
      {"GIF, an empty image", DeclaredImageFormat::gif, images::encodeWhiteGIF(10, 10, {{0, 10}}), std::nullopt},
      {"a GIF read as a PNG", DeclaredImageFormat::png, images::encodeWhiteGIF(10, 10, {{10, 10}}), std::nullopt},
      {"a PNG read as a JPEG", DeclaredImageFormat::jpeg, pngHeader(10, 10), std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(readDeclaredImageSize(test.format, test.bytes), test.declared);
  }
}

TEST(CGImageSourceTest, ADeclaredSizeOverTheLimitIsRefusedInEveryFormat) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases{
      {"PNG", pngHeader(10'001, 10'000)},
      {"JPEG", jpegHeader(10'001, 10'000)},
      {"GIF screen", images::encodeWhiteGIF(10'001, 10'000, {{1, 1}})},
      {"GIF image on a small screen", images::encodeWhiteGIF(1, 1, {{10'001, 10'000}})},
      {"GIF images together", images::encodeWhiteGIF(8'000, 8'000, {{8'000, 8'000}, {8'000, 8'000}})},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    expectRefusedWithoutDecoding(test.bytes);
  }
}

TEST(CGImageSourceTest, EveryCutOffHeaderIsACleanRefusal) {
  struct Case {
    const char* name;
    DeclaredImageFormat format;
    std::vector<std::uint8_t> bytes;
  };
  auto gif = images::encodeWhiteGIF(20, 20, {{20, 20}});
  // Without its trailer a GIF still declares everything once its last
  // image is whole: every shorter cut is a refusal.
  gif.pop_back();
  const std::vector<Case> cases{
      {"PNG", DeclaredImageFormat::png, pngHeader(20, 20)},
      {"JPEG", DeclaredImageFormat::jpeg, jpegHeader(20, 20)},
      {"GIF", DeclaredImageFormat::gif, gif},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(readDeclaredImageSize(test.format, test.bytes));
    // The bytes up to the size itself: a PNG's width and height, a JPEG's
    // frame header up to its width, a GIF whole.
    std::size_t needed = test.format == DeclaredImageFormat::png    ? 24
                         : test.format == DeclaredImageFormat::jpeg ? test.bytes.size() - 4
                                                                    : test.bytes.size();
    for (std::size_t length = 0; length < needed; ++length) {
      std::vector<std::uint8_t> cut(test.bytes.begin(), test.bytes.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_FALSE(readDeclaredImageSize(test.format, cut)) << length << " bytes";
      if (auto source = CGImageSourceCreateWithData(cut)) {
        EXPECT_FALSE(CGImageSourceCreateImageAtIndex(*source, 0)) << length << " bytes";
      }
    }
  }
}

}  // namespace
