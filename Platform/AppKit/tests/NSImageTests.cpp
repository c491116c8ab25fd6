#include "AppKit/NSImage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSBundle+Image.hpp"
#include "AppKit/NSGraphicsContext.hpp"
#include "AppKit/NSMenu.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace AppKit;
using Foundation::CGRect;
using Foundation::CGSize;

// A 16 × 16 black PNG image.
const std::vector<std::uint8_t> kPng16 = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0xf3, 0xff, 0x61, 0x00,
    0x00, 0x00, 0x18, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x60, 0x60, 0xf8, 0x4f, 0x21, 0x1e,
    0x35, 0x60, 0xd4, 0x80, 0x51, 0x03, 0x86, 0x87, 0x01, 0x00, 0x9b, 0xcc, 0xff, 0x01, 0x4a, 0xe8, 0x04,
    0xec, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void writePng(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class NSImageTest : public ::testing::Test {
 protected:
  ~NSImageTest() override { NSImageBundle::unloadAllForTesting(); }

  // A resource bundle whose catalogue lists `lines`.
  std::string bundle(const std::string& name, const std::string& lines) {
    auto path = folder_ / name;
    write(path / "Assets" / "catalogue.txt", "# name\tfile\trendering\n" + lines);
    return path.string();
  }

  tolvane::testing::DrivenMainLoop loop_;
  tolvane::testing::TemporaryFolder folder_;
};

TEST_F(NSImageTest, ABundleImageHasTheFilesPixelSizeOneBitmapAndTheCataloguesTemplateFlag) {
  auto path = bundle("a.bundle", "icons/mark\ticons/mark.png\ttemplate\nicons/photo\tphoto.png\toriginal\n");
  writePng(std::filesystem::path(path) / "Assets/icons/mark.png", kPng16);
  writePng(std::filesystem::path(path) / "Assets/photo.png", kPng16);

  NSImageBundle resources(path);
  auto mark = resources.imageForResource("icons/mark");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->size(), (CGSize{16, 16}));
  EXPECT_TRUE(mark->isTemplate());
  ASSERT_EQ(mark->representations().size(), 1U);
  EXPECT_EQ(mark->representations()[0].kind, NSImageRep::Kind::bitmap);
  EXPECT_EQ(mark->representations()[0].pixelsWide, 16);
  EXPECT_EQ(mark->representations()[0].assetName, "icons/mark");
  EXPECT_EQ(mark->sourceName(), "icons/mark");
  EXPECT_FALSE(mark->name().has_value());

  auto photo = resources.imageForResource("icons/photo");
  ASSERT_NE(photo, nullptr);
  EXPECT_FALSE(photo->isTemplate());
}

TEST_F(NSImageTest, AMissingNameABrokenFileOrAPathOutOfTheCatalogueGivesNoImage) {
  auto path = bundle("b.bundle",
                     "broken\tbroken.png\toriginal\nescape\t../outside.png\toriginal\nodd\todd.png\tsepia\n"
                     "short\tshort.png\n");
  write(std::filesystem::path(path) / "Assets/broken.png", "not a picture");
  writePng(folder_ / "outside.png", kPng16);
  writePng(std::filesystem::path(path) / "Assets/odd.png", kPng16);
  writePng(std::filesystem::path(path) / "Assets/short.png", kPng16);

  NSImageBundle resources(path);
  for (const auto* name : {"absent", "broken", "escape", "odd", "short"}) {
    EXPECT_EQ(resources.imageForResource(name), nullptr) << name;
  }
  EXPECT_EQ(NSImageBundle(folder_ / "nowhere").imageForResource("broken"), nullptr);
}

TEST_F(NSImageTest, TheNamedRegistryFindsAnImageByTheNameItWasGivenAndANewHolderTakesTheName) {
  EXPECT_EQ(NSImage::imageNamed("test/registry"), nullptr);
  auto first = std::make_shared<NSImage>(CGSize{4, 4});
  EXPECT_TRUE(first->setName("test/registry"));
  EXPECT_EQ(NSImage::imageNamed("test/registry"), first);

  auto second = std::make_shared<NSImage>(CGSize{8, 8});
  EXPECT_TRUE(second->setName("test/registry"));
  EXPECT_EQ(NSImage::imageNamed("test/registry"), second);
  EXPECT_FALSE(first->name().has_value());
  EXPECT_FALSE(second->setName(std::string()));

  second->setName(std::nullopt);
  EXPECT_EQ(NSImage::imageNamed("test/registry"), nullptr);
}

TEST_F(NSImageTest, LoadedBundlesFollowTheMainBundleOnceEach) {
  auto path = bundle("c.bundle", "");
  NSImageBundle::load(path);
  NSImageBundle::load(path);
  auto bundles = NSImageBundle::allBundles();
  EXPECT_EQ(std::count(bundles.begin(), bundles.end(), NSImageBundle(path)), 1);
  EXPECT_EQ(bundles.back(), NSImageBundle(path));
}

TEST_F(NSImageTest, ADrawingHandlerRunsAgainstARecordingContextThatIsCurrentOnlyMeanwhile) {
  std::vector<CGRect> asked;
  auto image = NSImage::withDrawingHandler(CGSize{16, 16}, false, [&asked](CGRect rect) {
    asked.push_back(rect);
    auto* context = NSGraphicsContext::current();
    if (context == nullptr) return false;
    context->setCompositingOperation(NSCompositingOperation::destinationIn);
    context->record("fillRect", {rect, context->compositingOperation()});
    return true;
  });
  EXPECT_EQ(NSGraphicsContext::current(), nullptr);
  auto records = image->recordDrawing(CGRect{{0, 0}, {32, 8}});
  EXPECT_EQ(NSGraphicsContext::current(), nullptr);

  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0], (CGRect{{0, 0}, {32, 8}}));
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].operation, "fillRect");
  EXPECT_EQ(records[0].argument<NSCompositingOperation>(1), NSCompositingOperation::destinationIn);
  // Each drawing has a context of its own: the state starts afresh.
  auto again = image->recordDrawing(CGRect{{0, 0}, {1, 1}});
  EXPECT_EQ(again.size(), 1U);
}

TEST_F(NSImageTest, AnImageDrawnInsideAnotherImagesHandlerIsRecordedAsOneCall) {
  auto inner = NSImage::withDrawingHandler(CGSize{4, 4}, false, [](CGRect) {
    ADD_FAILURE() << "the inner image is recorded, not drawn";
    return true;
  });
  auto outer = NSImage::withDrawingHandler(CGSize{4, 4}, false, [inner](CGRect rect) {
    inner->drawInRect(rect, rect, NSCompositingOperation::destinationIn, 1.0);
    return true;
  });
  auto records = outer->recordDrawing(CGRect{{0, 0}, {4, 4}});
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].operation, "drawImage");
  EXPECT_EQ(records[0].argument<std::shared_ptr<const NSImage>>(0), inner);
  EXPECT_EQ(records[0].argument<NSCompositingOperation>(3), NSCompositingOperation::destinationIn);
  EXPECT_EQ(records[0].argument<double>(4), 1.0);
}

TEST_F(NSImageTest, SymbolImagesExistOnlyForTheSystemsSymbols) {
  auto gear = NSImage::withSystemSymbolName("gear", "gear");
  ASSERT_NE(gear, nullptr);
  EXPECT_EQ(gear->symbolName(), "gear");
  EXPECT_EQ(gear->accessibilityDescription(), "gear");
  EXPECT_EQ(NSImage::withSystemSymbolName("no.such.symbol", std::nullopt), nullptr);
}

TEST_F(NSImageTest, AMenuItemShowsItsImageBySourceNameOrSymbolWithItsTemplateFlag) {
  auto asset = std::make_shared<NSImage>(CGSize{16, 16});
  NSImageRep bitmap;
  bitmap.assetName = "icons/x-16";
  asset->addRepresentation(bitmap);
  asset->setTemplate(true);

  NSMenuItem item("Follow us");
  item.setImage(asset);
  EXPECT_EQ(item.imageName(), "icons/x-16");
  EXPECT_FALSE(item.symbolName().has_value());
  EXPECT_TRUE(item.imageIsTemplate());

  item.setImage(NSImage::withSystemSymbolName("gear", "gear"));
  EXPECT_FALSE(item.imageName().has_value());
  EXPECT_EQ(item.symbolName(), "gear");

  item.setImage(nullptr);
  EXPECT_EQ(item.image(), nullptr);
  EXPECT_FALSE(item.symbolName().has_value());
  EXPECT_FALSE(item.imageIsTemplate());
}

}  // namespace
