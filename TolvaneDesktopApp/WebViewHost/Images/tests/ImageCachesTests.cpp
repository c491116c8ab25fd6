/*
 * Checks the keys, file names and storage rules of the image caches against a throwaway directory
 * tree. The fixture points XDG_CACHE_HOME at a new temporary folder and pins the platform version,
 * so disk paths and version-named folders are predictable on each machine. The two in-memory
 * caches are reached through free functions and this fixture does not clear them, so their entries
 * carry over between tests in one process. The usual path is to work out a key or file name, store
 * bytes under it, and read them back through the lookup functions.
 */
#include "TolvaneDesktopApp/WebViewImages/ImageCaches.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Foundation/PlatformVersion.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using UniformTypeIdentifiers::UTType;

// The text has to be a valid decimal, because the optional is dereferenced without a check.
Foundation::Decimal cachesDecimal(const char* text) { return *Foundation::Decimal::fromString(text); }

// Each test its own caches folder ($XDG_CACHE_HOME) and platform version.
class ImageCachesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/image-caches-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The old value is copied into a string before setenv runs, since setenv may invalidate the
    // pointer that getenv returned. A variable that was not set is kept as nullopt, distinct from
    // one set to empty text.
    previous_ =
        std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME")) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", (root_ / "caches").c_str(), 1);
    // The glyph cache folder is named after this version, so the expected "emoji-glyphs/26.1.0"
    // holds whatever system runs the test.
    Foundation::installPlatformVersionSource([] { return Foundation::OperatingSystemVersion{26, 1, 0}; });
  }
  void TearDown() override {
    Foundation::installPlatformVersionSource({});
    if (previous_) {
      ::setenv("XDG_CACHE_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    fs::remove_all(root_);
  }
  // Has to build the same path as the cache code, or the permission, link and purge checks would
  // look at the wrong folder.
  fs::path bundleFolder() const { return root_ / "caches" / ReverseDNS::current().rawValue(); }
  // The parent folders are made first because ofstream does not create them and would fail
  // silently. The temporary stream closes at the end of its statement, so the contents are on disk
  // when the path is returned.
  fs::path makeFile(const std::string& name, const std::string& contents = "x") {
    auto path = root_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << contents;
    return path;
  }

  fs::path root_;
  std::optional<std::string> previous_;
};

TEST_F(ImageCachesTest, TypeIconKeysRoundSizesAndWriteAbsentOnesAuto) {
  struct Case {
    std::optional<double> width;
    std::optional<double> height;
    bool trim;
    const char* key;
  };
  // 31.6 rounds to 32, so the first two rows share a key. 0.4 would round to 0 but is raised to 1,
  // and 2.5 rounds up to 3.
  const Case cases[] = {
      {31.6, std::nullopt, true, "com.adobe.pdf|w:32|h:auto|trim:1"},
      {32, std::nullopt, true, "com.adobe.pdf|w:32|h:auto|trim:1"},
      {0.4, 2.5, false, "com.adobe.pdf|w:1|h:3|trim:0"},
      {std::nullopt, std::nullopt, true, "com.adobe.pdf|w:auto|h:auto|trim:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(typeIconCacheKey(UTType::pdf(), c.width, c.height, c.trim), c.key);
}

TEST_F(ImageCachesTest, APDFAtWidth31Point6And32SharesOneTypeIconEntry) {
  auto pdf = makeFile("Documents/Report.pdf").string();
  IPCImageTransform at32{cachesDecimal("32"), std::nullopt, true};
  IPCImageTransform at31{cachesDecimal("31.6"), std::nullopt, true};
  // This miss shows that the hits below come from the bytes stored by the test.
  EXPECT_EQ(cachedTypeIcon(pdf, at32), std::nullopt);
  // The key is written out as text instead of being computed, so the lookup has to arrive at
  // exactly this string from the file's path and the transform.
  typeIconCache().setObject({1, 2, 3}, "com.adobe.pdf|w:32|h:auto|trim:1");
  EXPECT_EQ(cachedTypeIcon(pdf, at32), (ImageBytes{1, 2, 3}));
  EXPECT_EQ(cachedTypeIcon(pdf, at31), (ImageBytes{1, 2, 3}));
  // A folder has no regular-file type: no lookup.
  EXPECT_EQ(cachedTypeIcon(root_.string(), at32), std::nullopt);
}

TEST_F(ImageCachesTest, OnlyApplicationSettingsPaneAndExtensionBundlesHaveAnAppIconKey) {
  // "Tools.APP" shows that the extension is matched without regard to case.
  for (const char* name : {"Calculator.app", "Tools.APP", "Display.prefPane", "Power.appex"}) {
    auto path = root_ / name;
    fs::create_directories(path);
    auto key = appIconCacheKey(path.string(), 64, 64, true);
    ASSERT_TRUE(key.has_value()) << name;
    // The key carries the canonical path, so the expectation resolves links in the temporary path
    // too. Only the part up to "|m:" is compared, as the modification time differs on each run.
    EXPECT_TRUE(key->starts_with(fs::canonical(path).string() + "|w:64|h:64|trim:1|m:")) << *key;
    EXPECT_NE(key->substr(key->find("|m:") + 3), "0") << name;
  }
  // None of these paths exists, but neither does Gone.app below, which does get a key, so it is
  // the name that rules these out. "app" has no dot and therefore no extension.
  for (const char* name : {"Plugin.bundle", "notes.txt", "app"}) {
    EXPECT_EQ(appIconCacheKey((root_ / name).string(), 64, 64, true), std::nullopt) << name;
  }
  // A bundle that cannot be read has the modification part "0".
  EXPECT_EQ(appIconCacheKey("/nonexistent/Gone.app", std::nullopt, 16, false),
            "/nonexistent/Gone.app|w:auto|h:16|trim:0|m:0");
}

TEST_F(ImageCachesTest, AnUpdatedBundleMissesItsOldEntry) {
  auto app = root_ / "Calculator.app";
  fs::create_directories(app);
  IPCImageTransform transform{cachesDecimal("64"), cachesDecimal("64"), true};
  auto before = appIconCacheKey(app.string(), 64, 64, true);
  appIconCache().setObject({9}, *before);
  EXPECT_EQ(cachedAppIcon(app.string(), transform), (ImageBytes{9}));
  // Moving the time by five seconds avoids both a wait and any dependence on the file system's
  // time resolution. The old entry is not deleted: the new time gives a new key, and the lookup no
  // longer arrives at the old one.
  fs::last_write_time(app, fs::last_write_time(app) + std::chrono::seconds(5));
  EXPECT_NE(appIconCacheKey(app.string(), 64, 64, true), before);
  EXPECT_EQ(cachedAppIcon(app.string(), transform), std::nullopt);
}

TEST_F(ImageCachesTest, ContactFileNamesCarryTheDoubledSizesAsDecimalText) {
  // 32 × 2 gives w64, while the absent height stays absent and is written as "auto". The trim flag
  // leaves no trace in the name.
  auto doubled = IPCImageTransform{cachesDecimal("32"), std::nullopt, true}.scaled(Foundation::Decimal::fromInteger(2));
  EXPECT_EQ(contactThumbnailCacheFileName("ABC-123", doubled), "ABC-123__w64__hauto");
  // Unlike the type icon keys, these names are not rounded: 12.5 stays 12.5.
  EXPECT_EQ(contactThumbnailCacheFileName("ABC-123", IPCImageTransform{std::nullopt, cachesDecimal("12.5"), true}),
            "ABC-123__wauto__h12.5");
  // No transform and a transform without sizes both give the bare identifier, so they share one
  // file.
  EXPECT_EQ(contactThumbnailCacheFileName("ABC-123", std::nullopt), "ABC-123");
  EXPECT_EQ(contactThumbnailCacheFileName("ABC-123", IPCImageTransform{}), "ABC-123");
}

TEST_F(ImageCachesTest, GlyphFileNamesAreTheScalarsInHexadecimal) {
  EXPECT_EQ(emojiGlyphCacheFileName("\U0001F44D", 48, 48), "1F44D_48x48.png");
  // The variation selector FE0F is kept, so this spelling gets a different file from the bare
  // thumbs-up above.
  EXPECT_EQ(emojiGlyphCacheFileName("\U0001F44D\uFE0F", 48, 48), "1F44D-FE0F_48x48.png");
  EXPECT_EQ(emojiGlyphCacheFileName("\U0001F468\u200D\U0001F469", 48, 64), "1F468-200D-1F469_48x64.png");
  EXPECT_EQ(emojiGlyphCacheFolder(), "emoji-glyphs/26.1.0");
}

TEST_F(ImageCachesTest, FilesAreWrittenWholeAndPrivateAndEmptyOnesAreMisses) {
  // Nothing has created the folder yet: a missing folder is a plain miss, not an error.
  EXPECT_EQ(readImageCacheFile(contactThumbnailCacheFolder(), "ABC"), std::nullopt);
  writeImageCacheFile(contactThumbnailCacheFolder(), "ABC", {1, 2, 3});
  EXPECT_EQ(readImageCacheFile(contactThumbnailCacheFolder(), "ABC"), (ImageBytes{1, 2, 3}));
  auto folder = bundleFolder() / "address-book";
  // Masking with perms::all drops the set-id and sticky bits, leaving the nine access bits: 0700
  // for folders and 0600 for the file.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(bundleFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder / "ABC").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  // An empty file is a miss, and the next write replaces it.
  std::ofstream(folder / "EMPTY").flush();
  EXPECT_EQ(readImageCacheFile(contactThumbnailCacheFolder(), "EMPTY"), std::nullopt);
  writeImageCacheFile(contactThumbnailCacheFolder(), "EMPTY", {7});
  EXPECT_EQ(readImageCacheFile(contactThumbnailCacheFolder(), "EMPTY"), (ImageBytes{7}));
}

TEST_F(ImageCachesTest, NoLinkIsFollowedOnTheWayToAFileOrAtIt) {
  auto elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(bundleFolder());
  // Here the cache folder itself is the link. Its target is a real, writable directory, so a write
  // that followed the link would leave a file there.
  fs::create_directory_symlink(elsewhere, bundleFolder() / "address-book");
  writeImageCacheFile(contactThumbnailCacheFolder(), "ABC", {1});
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(readImageCacheFile(contactThumbnailCacheFolder(), "ABC"), std::nullopt);
  // Removes the link and not its target. A real folder then takes its place, so that the second
  // half tests a link in the file's own position.
  fs::remove(bundleFolder() / "address-book");
  fs::create_directories(bundleFolder() / "address-book");
  // The target has contents, so the miss below cannot be the one given for empty files.
  std::ofstream(elsewhere / "secret") << "secret";
  fs::create_symlink(elsewhere / "secret", bundleFolder() / "address-book" / "LINK");
  EXPECT_EQ(readImageCacheFile(contactThumbnailCacheFolder(), "LINK"), std::nullopt);
}

TEST_F(ImageCachesTest, ThePurgeRemovesOtherVersionsFoldersOnly) {
  auto glyphs = bundleFolder() / "emoji-glyphs";
  // The nested folder makes the old version's folder non-empty, so the purge has to delete
  // recursively.
  fs::create_directories(glyphs / "26.0.1" / "nested");
  std::ofstream(glyphs / "26.0.1" / "1F44D_64x64.png") << "old";
  std::ofstream(glyphs / "stray-file") << "old";
  writeImageCacheFile(emojiGlyphCacheFolder(), "1F44D_64x64.png", {1});
  // The ordinary purge acts once per process and ThePurgeRunsOncePerProcess depends on that one
  // run, so this test goes through the separate entry point.
  purgeStaleEmojiGlyphCachesForTesting();
  EXPECT_FALSE(fs::exists(glyphs / "26.0.1"));
  EXPECT_FALSE(fs::exists(glyphs / "stray-file"));
  EXPECT_EQ(readImageCacheFile(emojiGlyphCacheFolder(), "1F44D_64x64.png"), (ImageBytes{1}));
}

TEST_F(ImageCachesTest, ThePurgeRunsOncePerProcess) {
  auto glyphs = bundleFolder() / "emoji-glyphs";
  fs::create_directories(glyphs / "25.0.0");
  // This must be the first call in the process, since a later one does nothing. The second call
  // below shows it: 24.0.0 is just as stale but stays.
  purgeStaleEmojiGlyphCaches();
  EXPECT_FALSE(fs::exists(glyphs / "25.0.0"));
  fs::create_directories(glyphs / "24.0.0");
  purgeStaleEmojiGlyphCaches();
  EXPECT_TRUE(fs::exists(glyphs / "24.0.0"));
}

TEST_F(ImageCachesTest, TheMemoryCachesHaveTheirCountLimits) {
  EXPECT_EQ(typeIconCache().countLimit(), 256U);
  EXPECT_EQ(appIconCache().countLimit(), 1024U);
}

}  // namespace
}  // namespace tolvane
