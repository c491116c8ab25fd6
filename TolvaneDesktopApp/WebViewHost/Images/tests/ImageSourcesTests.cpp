/*
 * Runs ImageSources from a request to encoded bytes over fake services, and checks which source
 * answered and what reached the caches. The fakes count their calls and return bitmaps with
 * distinct red levels, so a counter or one decoded pixel tells which branch ran. Disk caches go to
 * a temporary folder made for each test, while the memory caches belong to the process and are
 * emptied in SetUp. A test creates its files under root_, builds the sources from services(),
 * loads, and then looks at the bytes, the counters and the cache entries.
 */
#include "TolvaneDesktopApp/WebViewImages/ImageSources.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CoreGraphics/CGImageCoding.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageSourceErrors.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using CoreGraphics::CGImage;
using UniformTypeIdentifiers::UTType;

// The text must parse as a decimal, as the optional is dereferenced unchecked.
Foundation::Decimal sourcesDecimal(const char* text) { return *Foundation::Decimal::fromString(text); }

// Pixels are four bytes each, red first and alpha last. The image is opaque up to its edges, so
// there is no transparent margin to trim and the trim flag does not change the expected sizes.
std::shared_ptr<const CGImage> solid(std::int64_t width, std::int64_t height, std::uint8_t red) {
  std::vector<std::uint8_t> pixels;
  for (std::int64_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {red, 0, 0, 255});
  return CGImage::make(width, height, std::move(pixels));
}

// Decoding the bytes again lets a test check the size and colour that a receiver would get. The
// result has to be a success, because its bytes are taken without a check.
std::shared_ptr<const CGImage> decoded(const Result<ImageBytes>& bytes) {
  return CoreGraphics::CGImageCreateWithEncodedData(bytes.get());
}

// A JPEG stream starts with the bytes FF D8. The length is tested first so that the indexing stays
// in range.
bool isJPEG(const ImageBytes& bytes) { return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

const ImageSourceCancellation kNotCancelled = [] { return false; };

// Sources over fake services: every workspace icon is a 128 × 128 bitmap
// whose red level names where it came from (file icons 200, type icons
// 100); calls are counted.
class ImageSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/image-sources-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("XDG_CACHE_HOME", (root_ / "caches").c_str(), 1);
    Foundation::installPlatformVersionSource([] { return Foundation::OperatingSystemVersion{26, 1, 0}; });
    // An entry left by an earlier test under the same key would be served from memory, and the
    // service counters would stay at 0 where a test expects 1.
    typeIconCache().removeAllObjects();
    appIconCache().removeAllObjects();
  }
  void TearDown() override {
    Foundation::installPlatformVersionSource({});
    fs::remove_all(root_);
  }

  // The closures hold a pointer to the fixture, so the sources built from them must not outlive
  // the test. Because they read the fixture's fields when called, a test can change authorized_
  // after the sources have been built.
  ImageSourceServices services() {
    ImageSourceServices services;
    // A home folder under root_ lets tests create "Library/Containers" and its neighbours without
    // touching the real home.
    services.homeDirectory = (root_ / "home").string();
    services.iconForFile = [this](const std::string&) {
      ++fileIcons_;
      return std::optional(SourceImage::withBitmap(solid(128, 128, 200)));
    };
    services.iconForContentType = [this](const UTType& type) {
      ++typeIcons_;
      // The recorded identifier shows how a path was classified, which the returned bitmap alone
      // would not tell.
      lastType_ = type.identifier();
      return std::optional(SourceImage::withBitmap(solid(128, 128, 100)));
    };
    // The thumbnail is twice as wide as it is high, so a test can see whether fitting keeps the
    // proportions.
    services.quickLookThumbnail = [this](const std::string&, ImageSize, double) {
      ++quickLooks_;
      return Result<SourceImage>::success(SourceImage::withBitmap(solid(400, 200, 50)));
    };
    services.contactsAuthorized = [this] { return authorized_; };
    // Three outcomes: a contact with a picture, one without, and an unknown one. The counter rises
    // for each of them, so an identifier refused before the fetch leaves it unchanged.
    services.fetchContact = [this](const std::string& identifier) -> std::optional<ImageSourceContact> {
      ++fetches_;
      if (identifier == "ABC") return ImageSourceContact{true, *CoreGraphics::pngRepresentation(*solid(300, 200, 90))};
      if (identifier == "NOPICTURE") return ImageSourceContact{false, std::nullopt};
      return std::nullopt;
    };
    services.mainScreenBackingScale = [] { return std::optional<double>(2); };
    return services;
  }

  fs::path makeFolder(const fs::path& relative) {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }
  fs::path makeFile(const fs::path& relative, const std::string& contents = "x") {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << contents;
    return root_ / relative;
  }

  fs::path root_;
  int fileIcons_ = 0;
  int typeIcons_ = 0;
  int quickLooks_ = 0;
  int fetches_ = 0;
  bool authorized_ = true;
  std::string lastType_;
};

TEST_F(ImageSourcesTest, ARegularFilesIconIsItsTypesSharedAndCached) {
  ImageSources sources(services());
  auto pdf = makeFile("Documents/a.pdf").string();
  // The upper-case extension resolves to the same type, so both files lead to one cache key.
  auto other = makeFile("Documents/b.PDF").string();
  IPCImageTransform transform{sourcesDecimal("32"), std::nullopt, true};
  auto first = sources.loadIcon(pdf, transform, kNotCancelled);
  ASSERT_TRUE(first.isSuccess());
  EXPECT_EQ(decoded(first)->width(), 32);
  EXPECT_EQ(lastType_, "com.adobe.pdf");
  auto second = sources.loadIcon(other, transform, kNotCancelled);
  // Equal bytes with the type counter still at 1 mean that the second file was answered from the
  // cache.
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(typeIcons_, 1);
  EXPECT_EQ(fileIcons_, 0);
  EXPECT_TRUE(typeIconCache().objectForKey("com.adobe.pdf|w:32|h:auto|trim:1").has_value());
}

TEST_F(ImageSourcesTest, AnApplicationsIconIsItsOwnAndCachedAfterwards) {
  ImageSources sources(services());
  auto app = makeFolder("Applications/Notes.app").string();
  IPCImageTransform transform{sourcesDecimal("64"), sourcesDecimal("64"), true};
  auto icon = sources.loadIcon(app, transform, kNotCancelled);
  ASSERT_TRUE(icon.isSuccess());
  EXPECT_EQ(fileIcons_, 1);
  // Red 200 marks the file icon service; a type icon would show 100.
  EXPECT_EQ(decoded(icon)->pixels()[0], 200);
  // The lookup builds its key again from the path, sizes and modification time, so it hits only if
  // the load stored its bytes under that same key.
  EXPECT_EQ(cachedAppIcon(app, transform), icon.get());
}

TEST_F(ImageSourcesTest, ASettingsPaneTakesItsOwnIconFileAndAnUpperCaseOneTheWorkspaceIcon) {
  ImageSources sources(services());
  auto pane = makeFolder("PreferencePanes/Display.prefPane");
  // The property list names the icon file, which is then found in the bundle's Contents/Resources
  // folder.
  makeFile("PreferencePanes/Display.prefPane/Contents/Info.plist",
           R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           R"(<key>NSPrefPaneIconFile</key><string>Display.png</string></dict></plist>)");
  // Red 30 is used by none of the fake services, so finding it in the result proves that the
  // pane's own file was read.
  auto png = *CoreGraphics::pngRepresentation(*solid(256, 256, 30));
  makeFile("PreferencePanes/Display.prefPane/Contents/Resources/Display.png", std::string(png.begin(), png.end()));
  IPCImageTransform transform{sourcesDecimal("48"), std::nullopt, false};
  auto own = sources.loadIcon(pane.string(), transform, kNotCancelled);
  ASSERT_TRUE(own.isSuccess());
  EXPECT_EQ(decoded(own)->width(), 48);
  EXPECT_EQ(decoded(own)->pixels()[0], 30);
  EXPECT_EQ(fileIcons_, 0);

  auto upper = makeFolder("PreferencePanes/Settings.PREFPANE").string();
  // The upper-case extension still counts as a bundle for the cache: the workspace's icon is
  // stored under an app icon key, as the last check of this block shows.
  auto workspace = sources.loadIcon(upper, transform, kNotCancelled);
  ASSERT_TRUE(workspace.isSuccess());
  EXPECT_EQ(fileIcons_, 1);
  EXPECT_EQ(decoded(workspace)->pixels()[0], 200);
  EXPECT_EQ(cachedAppIcon(upper, transform), workspace.get());

  // A pane whose icon file is missing gets the workspace's icon.
  auto bare = makeFolder("PreferencePanes/Bare.prefPane").string();
  EXPECT_EQ(decoded(sources.loadIcon(bare, transform, kNotCancelled))->pixels()[0], 200);
}

TEST_F(ImageSourcesTest, TheSpecialExtensionsAreDrawnTilesOfTheLargerSide) {
  ImageSources sources(services());
  auto power = makeFolder("Extensions/PowerPreferences.appex").string();
  // With neither side given, the tile falls back to 64 × 64.
  auto tile = sources.loadIcon(power, IPCImageTransform{}, kNotCancelled);
  ASSERT_TRUE(tile.isSuccess());
  auto image = decoded(tile);
  EXPECT_EQ(image->width(), 64);
  EXPECT_EQ(image->height(), 64);
  // Green tile, rounded corners left transparent.
  EXPECT_EQ(image->alphaAt(0, 0), 0);
  // The green byte of the centre pixel: row 32, column 32 in rows of 64 pixels, four bytes to a
  // pixel, plus 1 for green.
  EXPECT_GT(image->pixels()[(32 * 64 + 32) * 4 + 1], 150);
  EXPECT_EQ(fileIcons_, 0);
  // The tile is drawn at the larger side (40), then fitted into the box.
  auto sized =
      sources.loadIcon(power, IPCImageTransform{sourcesDecimal("20"), sourcesDecimal("40"), false}, kNotCancelled);
  // A 40 × 40 tile in a box of 20 × 40 is limited by the width, so it comes out as 20 × 20.
  EXPECT_EQ(decoded(sized)->width(), 20);
  EXPECT_EQ(decoded(sized)->height(), 20);
  // Only particular extension names get a tile. This one goes to the workspace, which raises the
  // counter from 0 to 1.
  auto other = makeFolder("Extensions/Other.appex").string();
  EXPECT_EQ(decoded(sources.loadIcon(other, IPCImageTransform{}, kNotCancelled))->pixels()[0], 200);
  EXPECT_EQ(fileIcons_, 1);
}

TEST_F(ImageSourcesTest, ProtectedFoldersGetTypeIconsWithoutQuickLookOrTheWorkspace) {
  ImageSources sources(services());
  // A regular file in a protected folder: its type is taken from the .txt extension, and both
  // counters at 0 show that no service was handed the file itself.
  auto inside = makeFile("home/Library/Containers/com.example/notes.txt").string();
  auto preview = sources.filePreviewData(inside, IPCImageTransform{}, kNotCancelled);
  ASSERT_TRUE(preview.isSuccess());
  EXPECT_EQ(quickLooks_, 0);
  EXPECT_EQ(fileIcons_, 0);
  EXPECT_EQ(lastType_, "public.plain-text");
  auto folder = makeFolder("home/Library/Group Containers/group.example").string();
  ASSERT_TRUE(sources.loadIcon(folder, IPCImageTransform{}, kNotCancelled).isSuccess());
  EXPECT_EQ(fileIcons_, 0);
  EXPECT_EQ(lastType_, "public.folder");
  // Neither of these two paths has been created, so the answer cannot depend on the item being
  // there.
  EXPECT_TRUE(sources.isInProtectedContainer((root_ / "home/Library/Application Scripts/x").string()));
  EXPECT_FALSE(sources.isInProtectedContainer((root_ / "home/Documents/x").string()));
}

TEST_F(ImageSourcesTest, APreviewIsFittedIntoEightyByEightyByDefault) {
  ImageSources sources(services());
  auto file = makeFile("Documents/photo.png").string();
  // With no sizes the box is 80 × 80. The 400 × 200 thumbnail is scaled by 0.2, giving 80 × 40.
  auto preview = sources.filePreviewData(file, IPCImageTransform{std::nullopt, std::nullopt, false}, kNotCancelled);
  ASSERT_TRUE(preview.isSuccess());
  EXPECT_EQ(quickLooks_, 1);
  EXPECT_EQ(decoded(preview)->width(), 80);
  EXPECT_EQ(decoded(preview)->height(), 40);
}

TEST_F(ImageSourcesTest, ContactThumbnailsAreSquareJPEGsAtTwiceTheSizeAndCached) {
  ImageSources sources(services());
  // The 300 × 200 picture is cropped to a square, and the requested 32 is doubled to 64. The file
  // name carries the doubled size too.
  auto thumbnail =
      sources.contactThumbnailData("ABC", IPCImageTransform{sourcesDecimal("32"), sourcesDecimal("32"), true});
  ASSERT_TRUE(thumbnail.isSuccess());
  EXPECT_TRUE(isJPEG(thumbnail.get()));
  EXPECT_EQ(decoded(thumbnail)->width(), 64);
  EXPECT_EQ(decoded(thumbnail)->height(), 64);
  EXPECT_TRUE(fs::exists(root_ / "caches" / ReverseDNS::current().rawValue() / "address-book" / "ABC__w64__h64"));
  // Without access the cached file is still served, and an uncached size is refused.
  authorized_ = false;
  // The cache is consulted before the permission, so losing access does not take away thumbnails
  // already made.
  EXPECT_EQ(
      sources.contactThumbnailData("ABC", IPCImageTransform{sourcesDecimal("32"), sourcesDecimal("32"), true}).get(),
      thumbnail.get());
  // Width 16 without a height leads to a different file name, which is not on disk, so this
  // request gets as far as the permission check.
  auto refused = sources.contactThumbnailData("ABC", IPCImageTransform{sourcesDecimal("16"), std::nullopt, true});
  ASSERT_TRUE(refused.isFailure());
  // A cast to a reference throws when the error has another type, so a wrong kind of error fails
  // the test.
  EXPECT_EQ(dynamic_cast<const ContactsError&>(*refused.error()), ContactsError::permissionDenied());
  // The one fetch is the first request's: neither the cached answer nor the refused one reached
  // the contact store.
  EXPECT_EQ(fetches_, 1);
}

TEST_F(ImageSourcesTest, ContactsWithoutAPictureOrUnknownOrUnsafeIdentifiersFail) {
  ImageSources sources(services());
  auto none = sources.contactThumbnailData("NOPICTURE", std::nullopt);
  ASSERT_TRUE(none.isFailure());
  // The contact exists, so this is a failure of the image pipeline and not a contactNotFound
  // error.
  EXPECT_NE(dynamic_cast<const ImagePipelineError*>(none.error().get()), nullptr);
  auto unknown = sources.contactThumbnailData("NOBODY", std::nullopt);
  EXPECT_EQ(dynamic_cast<const ContactsError&>(*unknown.error()), ContactsError::contactNotFound());
  // The identifier becomes part of a file name in the cache folder, so separators and dot names
  // could lead out of it. They are refused with the same error as an unknown contact.
  for (const char* unsafe : {"", ".", "..", "../x", "a/b", "a\\b"}) {
    auto refused = sources.contactThumbnailData(unsafe, std::nullopt);
    ASSERT_TRUE(refused.isFailure()) << unsafe;
    EXPECT_EQ(dynamic_cast<const ContactsError&>(*refused.error()), ContactsError::contactNotFound()) << unsafe;
  }
  // NOPICTURE and NOBODY account for the two fetches; the six refused identifiers added none.
  EXPECT_EQ(fetches_, 2);
  // The natural size without a transform: the square of the 300 × 200 picture.
  auto natural = sources.contactThumbnailData("ABC", std::nullopt);
  EXPECT_EQ(decoded(natural)->width(), 200);
}

TEST_F(ImageSourcesTest, GlyphsAreSixtyFourSquareByDefaultAndCachedByScalars) {
  ImageSources sources(services());
  auto glyph = sources.emojiGlyphData("\U0001F44D", IPCImageTransform{});
  ASSERT_TRUE(glyph.isSuccess());
  EXPECT_EQ(decoded(glyph)->width(), 64);
  EXPECT_EQ(decoded(glyph)->height(), 64);
  // A missing side takes the default of 64 and does not follow the other one, so width 48 gives 48
  // × 64 and not a square.
  auto narrow = sources.emojiGlyphData("\U0001F44D", IPCImageTransform{sourcesDecimal("48"), std::nullopt, true});
  EXPECT_EQ(decoded(narrow)->width(), 48);
  EXPECT_EQ(decoded(narrow)->height(), 64);
  auto folder = root_ / "caches" / ReverseDNS::current().rawValue() / "emoji-glyphs" / "26.1.0";
  EXPECT_TRUE(fs::exists(folder / "1F44D_64x64.png"));
  EXPECT_TRUE(fs::exists(folder / "1F44D_48x64.png"));
  // Something is drawn, centred.
  auto image = decoded(narrow);
  // (24, 32) is the middle of the 48 × 64 glyph image.
  EXPECT_GT(image->alphaAt(24, 32), 0);
  // An empty cache file is rendered again and overwritten.
  std::ofstream(folder / "1F44D_64x64.png", std::ios::trunc).flush();
  // Equality with the first result also requires that rendering the same glyph twice gives the
  // same bytes.
  EXPECT_EQ(sources.emojiGlyphData("\U0001F44D", IPCImageTransform{}).get(), glyph.get());
  EXPECT_GT(fs::file_size(folder / "1F44D_64x64.png"), 0U);
  // A side this large is reported as a failure, not reduced to some limit.
  EXPECT_TRUE(sources.emojiGlyphData("A", IPCImageTransform{sourcesDecimal("100000"), std::nullopt, true}).isFailure());
}

TEST_F(ImageSourcesTest, ACancelledJobStopsAfterTheIconImage) {
  ImageSources sources(services());
  auto app = makeFolder("Applications/Notes.app").string();
  // The callback says yes at its first poll, so the job ends at the earliest point where it asks.
  auto cancelled = sources.loadIcon(app, IPCImageTransform{}, [] { return true; });
  ASSERT_TRUE(cancelled.isFailure());
  EXPECT_NE(dynamic_cast<const Foundation::CancellationError*>(cancelled.error().get()), nullptr);
  // A cancelled job must leave no entry, or later requests would be served from work that was not
  // finished.
  EXPECT_FALSE(cachedAppIcon(app, IPCImageTransform{}).has_value());
}

}  // namespace
}  // namespace tolvane
