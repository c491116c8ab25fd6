// The image assets of the kit's resource bundle and the logo variants.
#include "TolvaneMacOSUI/Asset.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSBundle+Image.hpp"
#include "AppKit/NSGraphicsContext.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUI/TolvaneLogoVariant+Image.hpp"

namespace tolvane {
namespace {

using Foundation::CGPoint;
using Foundation::CGRect;
using Foundation::CGSize;
using MacOSUI::assetImage;
using MacOSUI::ImageAssetName;
namespace Assets = MacOSUI::ImageAssets;

// Starts each test with an empty name registry and the kit's bundle loaded, and undoes both
// afterwards. Both are process-wide, so an image registered by one test would otherwise be found
// by the next.
class AssetTest : public ::testing::Test {
 protected:
  AssetTest() {
    AppKit::NSImage::removeAllNamesForTesting();
    AppKit::NSImageBundle::load(TOLVANE_MACOSUI_RESOURCE_BUNDLE);
  }
  ~AssetTest() override {
    AppKit::NSImageBundle::unloadAllForTesting();
    AppKit::NSImage::removeAllNamesForTesting();
  }

  // As a member, the loop is built before the constructor body loads the bundle and destroyed
  // after the destructor body has cleaned up, so it exists during both.
  testing::DrivenMainLoop loop_;
};

// Checks the whole chain from asset name to image: size, template flag, a single representation,
// and where the image came from. The two entries marked false show that the flag is read for each
// asset and not simply set.
TEST_F(AssetTest, EveryAssetShipsWithItsSizeAndTheCataloguesTemplateFlag) {
  struct Case {
    ImageAssetName name;
    double side;
    bool isTemplate;
  };
  const std::vector<Case> cases = {
      {Assets::logoSmall, 18, true},
      {Assets::logoSmallLinesSquare, 18, true},
      {Assets::logoSmallLinesRounded, 18, true},
      {Assets::appWindowList16, 16, true},
      {Assets::speechBubbleImportant16, 16, true},
      {Assets::info16, 16, true},
      {Assets::warning16, 16, true},
      {Assets::envelope16, 16, true},
      {Assets::slackLogo16, 16, false},
      {Assets::x16, 16, true},
      {Assets::youtubeMono16, 16, false},
      {Assets::target16, 16, true},
  };
  for (const auto& c : cases) {
    auto image = assetImage(c.name);
    EXPECT_EQ(image->size(), (CGSize{c.side, c.side})) << c.name.rawValue;
    EXPECT_EQ(image->isTemplate(), c.isTemplate) << c.name.rawValue;
    ASSERT_EQ(image->representations().size(), 1U) << c.name.rawValue;
    EXPECT_EQ(image->sourceName(), c.name.rawValue);
    // The copy has no registered name but remembers its source. Callers may therefore change it,
    // its template flag for instance, without touching the shared image.
    EXPECT_FALSE(image->name().has_value()) << "a copy, not the registered image";
  }
}

// The flag has three states: true and false override the asset in either direction, and nullopt
// keeps what the asset says, just like leaving the argument out.
TEST_F(AssetTest, AGivenTemplateFlagWinsOverTheAssetsOwn) {
  EXPECT_TRUE(assetImage(Assets::slackLogo16, true)->isTemplate());
  EXPECT_FALSE(assetImage(Assets::x16, false)->isTemplate());
  EXPECT_TRUE(assetImage(Assets::x16, std::nullopt)->isTemplate());
}

// Follows one name through two stages: the first request finds it in a loaded bundle and registers
// it, the second is served from the registry.
TEST_F(AssetTest, ANameOnlyASecondaryBundleHoldsIsFoundAndRegisteredForTheNextLookUp) {
  // This has to hold at the start. If the plain look-up already found the name, finding it again
  // below would not prove that assetImage registered it.
  ASSERT_EQ(AppKit::NSImage::imageNamed("icons/target-16"), nullptr) << "not in the main bundle";
  auto first = assetImage(Assets::target16);
  auto registered = AppKit::NSImage::imageNamed("icons/target-16");
  ASSERT_NE(registered, nullptr);
  EXPECT_NE(registered, first) << "each request makes a new image";
  AppKit::NSImageBundle::unloadAllForTesting();
  // Found through the registry now, without any bundle.
  EXPECT_EQ(assetImage(Assets::target16)->size(), (CGSize{16, 16}));
}

// A missing asset must not yield null, since callers use the result at once. They get an image of
// size 0 × 0 without representations, and the log holds the one trace of the mistake.
TEST_F(AssetTest, AnAssetNoBundleHoldsIsLoggedAndGivesAnEmptyImage) {
  testing::LoggingScope scope;
  // Buffering is turned on before the request, so that the message it logs is kept.
  Log::setBufferLogs(Log::BufferSettings{100});
  auto image = assetImage(ImageAssetName{"icons/missing"});
  EXPECT_EQ(image->size(), (CGSize{0, 0}));
  EXPECT_TRUE(image->representations().empty());
  std::vector<std::string> lines;
  // The messages are copied out before buffering is turned off again, and the comparison then
  // works on the copies.
  for (const auto& entry : Log::gatherBufferedLogs()) lines.push_back(entry.message);
  Log::setBufferLogs(std::nullopt);
  EXPECT_THAT(lines, ::testing::ElementsAre("[macos-ui] Cannot find image asset\n\tName: icons/missing"));
}

// Two ways to read a variant: the raw-value one is case-sensitive and reports failure, the loose
// one turns an unknown or absent value into the default. LINES-SQUARE gives nullopt from the first
// and default_ from the second.
TEST(TolvaneLogoVariantTest, RawValuesMatchExactlyWhileTheLooseInitialiserFallsBackToTheDefault) {
  EXPECT_EQ(tolvaneLogoVariantFromRawValue("lines-square"), TolvaneLogoVariant::linesSquare);
  EXPECT_EQ(tolvaneLogoVariantFromRawValue("lines-rounded"), TolvaneLogoVariant::linesRounded);
  EXPECT_EQ(tolvaneLogoVariantFromRawValue("default"), TolvaneLogoVariant::default_);
  EXPECT_EQ(tolvaneLogoVariantFromRawValue("LINES-SQUARE"), std::nullopt);
  EXPECT_EQ(tolvaneLogoVariant("LINES-SQUARE"), TolvaneLogoVariant::default_);
  EXPECT_EQ(tolvaneLogoVariant(std::nullopt), TolvaneLogoVariant::default_);
  EXPECT_EQ(tolvaneLogoVariant("lines-rounded"), TolvaneLogoVariant::linesRounded);
  // Round trip: the text written for each variant must be read back as the same variant.
  for (auto variant :
       {TolvaneLogoVariant::default_, TolvaneLogoVariant::linesSquare, TolvaneLogoVariant::linesRounded}) {
    EXPECT_EQ(tolvaneLogoVariantFromRawValue(rawValue(variant)), variant);
  }
}

// The flavour matters just for the default variant: linesSquare keeps its own asset even in a
// development build. Of the default logos, staging and production show the plain asset, while
// development and internal are drawn.
TEST_F(AssetTest, TheLogoOfEachVariantAndFlavor) {
  struct Case {
    TolvaneLogoVariant variant;
    BuildFlavor flavor;
    // The asset shown as it is; nothing for the recoloured logo.
    std::optional<std::string> asset;
  };
  const std::vector<Case> cases = {
      {TolvaneLogoVariant::linesSquare, BuildFlavor::development, "icons/logo-small-lines-square"},
      {TolvaneLogoVariant::linesRounded, BuildFlavor::production, "icons/logo-small-lines-rounded"},
      {TolvaneLogoVariant::default_, BuildFlavor::staging, "icons/logo-small"},
      {TolvaneLogoVariant::default_, BuildFlavor::production, "icons/logo-small"},
      {TolvaneLogoVariant::default_, BuildFlavor::development, std::nullopt},
      {TolvaneLogoVariant::default_, BuildFlavor::internal, std::nullopt},
  };
  for (const auto& c : cases) {
    auto logo = MacOSUI::logoImage(c.variant, c.flavor);
    // A drawn logo comes from no single asset, so its source name is expected to be empty, which
    // equals the nullopt in the table.
    EXPECT_EQ(logo->sourceName(), c.asset) << rawValue(c.variant) << " " << rawValue(c.flavor);
    EXPECT_EQ(logo->size(), (CGSize{18, 18}));
    if (c.asset) {
      EXPECT_TRUE(logo->isTemplate()) << "the asset's own flag";
    }
  }
}

// The recoloured logo is made in two steps: the gradient fills the square, then the logo is drawn
// with destinationIn, which keeps the gradient where the logo is opaque and clears the rest. In
// the opposite order the gradient would paint over the logo.
TEST_F(AssetTest, TheRecolouredLogoDrawsItsGradientCornerToCornerThenTheLogoDestinationIn) {
  struct Case {
    BuildFlavor flavor;
    std::vector<std::string> colors;
  };
  const std::vector<Case> cases = {
      {BuildFlavor::development, {"systemRedColor", "systemYellowColor"}},
      {BuildFlavor::internal, {"systemPurpleColor", "systemBlueColor"}},
  };
  const CGRect rect{{0, 0}, {18, 18}};
  for (const auto& c : cases) {
    auto logo = MacOSUI::logoImage(TolvaneLogoVariant::default_, c.flavor);
    // A template image is drawn by its alpha alone and would lose the gradient's colours.
    EXPECT_FALSE(logo->isTemplate());
    auto records = logo->recordDrawing(rect);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].operation, "drawLinearGradient");
    EXPECT_EQ(records[0].argument<std::vector<std::string>>(0), c.colors);
    // The y axis points up, so the gradient runs from the top left, (0, 18), to the bottom right,
    // (18, 0).
    EXPECT_EQ(records[0].argument<CGPoint>(1), (CGPoint{0, 18}));
    EXPECT_EQ(records[0].argument<CGPoint>(2), (CGPoint{18, 0}));
    EXPECT_EQ(records[1].operation, "drawImage");
    EXPECT_EQ(records[1].argument<std::shared_ptr<const AppKit::NSImage>>(0)->sourceName(), "icons/logo-small");
    EXPECT_EQ(records[1].argument<CGRect>(1), rect);
    EXPECT_EQ(records[1].argument<CGRect>(2), rect);
    EXPECT_EQ(records[1].argument<AppKit::NSCompositingOperation>(3), AppKit::NSCompositingOperation::destinationIn);
    EXPECT_EQ(records[1].argument<double>(4), 1.0);
  }
}

}  // namespace
}  // namespace tolvane
