/*
 * Runs the shared generator on real files and checks what its completion receives. The first test
 * covers a scaled picture and a text file, the second goes through kinds of file that a path may
 * lead to. Both count the completion calls in a local variable and read it straight after the
 * request, which works because the completion runs before the call returns.
 */
#include "QuickLookThumbnailing/QLThumbnailGenerator.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CoreGraphics/CGImageCoding.hpp"
#include "TolvaneKitTesting/OutsideFiles.hpp"

namespace QuickLookThumbnailing {
namespace {

TEST(QLThumbnailGeneratorTest, PicturesGiveTheirScaledPictureAndOtherFilesAnError) {
  // `mkdtemp` writes the unique name over the X characters, so the pattern must be a writable
  // array and not a pointer to a literal.
  char pattern[] = "/tmp/quick-look-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::filesystem::path root = pattern;
  auto image = CoreGraphics::CGImage::make(400, 200, std::vector<std::uint8_t>(std::size_t{400} * 200 * 4, 255));
  auto png = *CoreGraphics::pngRepresentation(*image);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the generator reads it.
  std::ofstream(root / "photo.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  std::ofstream(root / "notes.txt") << "text";
  int calls = 0;
  // 80 points at scale 2 allow 160 pixels a side; 400 × 200 shrinks by 0.4 to 160 × 80.
  QLThumbnailGenerator::shared().generateBestRepresentation(
      {Foundation::URL::fileURL((root / "photo.png").string()), {80, 80}, 2},
      [&calls](std::optional<QLThumbnailRepresentation> representation, Foundation::AnyError error) {
        ++calls;
        // A fatal assertion leaves just this lambda, which is enough to keep the empty optional
        // from being dereferenced below.
        ASSERT_TRUE(representation.has_value());
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(representation->cgImage->width(), 160);
        EXPECT_EQ(representation->cgImage->height(), 80);
      });
  QLThumbnailGenerator::shared().generateBestRepresentation(
      {Foundation::URL::fileURL((root / "notes.txt").string()), {80, 80}, 2},
      [&calls](std::optional<QLThumbnailRepresentation> representation, Foundation::AnyError error) {
        ++calls;
        EXPECT_FALSE(representation.has_value());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->nsError().domain(), "QLThumbnailErrorDomain");
      });
  EXPECT_EQ(calls, 2);
  std::filesystem::remove_all(root);
}

// A page names the file: a device, a FIFO or a link to one fails at once,
// as a file past the size limit does; a picture or a link to one is read.
TEST(QLThumbnailGeneratorTest, OnlyARegularFileWithinTheLimitIsRead) {
  auto image = CoreGraphics::CGImage::make(4, 2, std::vector<std::uint8_t>(std::size_t{4} * 2 * 4, 255));
  auto png = *CoreGraphics::pngRepresentation(*image);
  // The size given here equals the generator's own limit, 64 MiB; the two must change together.
  tolvane::testing::OutsideFiles files(std::size_t{64} << 20U, std::string(png.begin(), png.end()));
  using Kind = tolvane::testing::OutsideFiles::Kind;
  for (const auto& file : files.cases()) {
    SCOPED_TRACE(file.name);
    // A link is judged by what it leads to, so a link to a regular file counts as readable.
    const bool readable = file.kind == Kind::regular || file.kind == Kind::linkToRegular;
    int calls = 0;
    QLThumbnailGenerator::shared().generateBestRepresentation(
        {Foundation::URL::fileURL(file.path.string()), {64, 64}, 1},
        [&calls, readable](std::optional<QLThumbnailRepresentation> representation, Foundation::AnyError error) {
          ++calls;
          EXPECT_EQ(representation.has_value(), readable);
          EXPECT_EQ(error == nullptr, readable);
        });
    // Checked for every kind, so a refused file must still report, and just once.
    EXPECT_EQ(calls, 1);
  }
}

}  // namespace
}  // namespace QuickLookThumbnailing
