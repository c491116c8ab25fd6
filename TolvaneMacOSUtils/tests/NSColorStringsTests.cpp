#include "TolvaneMacOSUtils/NSColor+Strings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AppKit/NSImage.hpp"
#include "Foundation/NSException.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace {

using AppKit::NSColorSpace;
using Color = AppKit::NSColor;
using tolvane::NSColor::StringEncodingError;
using EncodingCase = StringEncodingError::Case;

using ConversionError = tolvane::CommonError<tolvane::Log::Domains::DesktopUtils>;

Color inSpace(std::shared_ptr<const NSColorSpace> space, std::vector<AppKit::CGFloat> components) {
  return Color::colorWithColorSpace(std::move(space), std::move(components));
}

// Images are made on the main thread: the test thread is it.
class NSColorStringsTest : public ::testing::Test {
 protected:
  tolvane::testing::DrivenMainLoop loop_;
};

TEST_F(NSColorStringsTest, HexFormsRoundEachComponentTimes255) {
  struct Row {
    Color color;
    std::string hex;
    std::string hexAlpha;
  };
  std::vector<Row> rows{
      {Color::colorWithSRGBRed(0.5, 0.5, 0.5, 1), "#808080", "#808080FF"},
      {Color::colorWithSRGBRed(1, 1, 1, 1), "#FFFFFF", "#FFFFFFFF"},
      {Color::colorWithSRGBRed(0, 0, 0, 0), "#000000", "#00000000"},
      // 0.002 × 255 = 0.51 rounds up; 0.0019 × 255 = 0.48 rounds down.
      {Color::colorWithSRGBRed(0.002, 0.0019, 1, 0.5), "#0100FF", "#0100FF80"},
      {Color::colorWithDeviceRed(1, 0, 0, 1), "#FF0000", "#FF0000FF"},
      {inSpace(NSColorSpace::deviceGrayColorSpace(), {0.5, 1}), "#808080", "#808080FF"},
      {inSpace(NSColorSpace::genericCMYKColorSpace(), {0, 1, 1, 0, 1}), "#FF0000", "#FF0000FF"},
      // Outside sRGB's gamut: P3 red and an extended component meet its edge.
      {inSpace(NSColorSpace::displayP3ColorSpace(), {1, 0, 0, 1}), "#FF0000", "#FF0000FF"},
      {inSpace(NSColorSpace::extendedSRGBColorSpace(), {1.2, -0.1, 0.5, 1}), "#FF0080", "#FF0080FF"},
      {Color::colorWithCatalogName("System", "systemBlueColor"), "#007AFF", "#007AFFFF"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tolvane::NSColor::toHexString(row.color), row.hex) << row.hex;
    EXPECT_EQ(tolvane::NSColor::toHexAlphaString(row.color), row.hexAlpha) << row.hex;
  }
}

TEST_F(NSColorStringsTest, ColoursThatDoNotConvertToSRGBHaveNoHexForm) {
  std::vector<Color> colors{
      Color::colorWithPatternImage(std::make_shared<AppKit::NSImage>(Foundation::CGSize{4, 4})),
      Color::colorWithCatalogName("System", "noSuchColor"),
      inSpace(NSColorSpace::withoutConversion("Press Ink", AppKit::NSColorSpaceModel::deviceN, 6), {0.1, 0.2}),
      Color::colorWithSRGBRed(std::nan(""), 0, 0, 1),
      inSpace(NSColorSpace::extendedSRGBColorSpace(), {INFINITY, 0, 0, 1}),
  };
  for (std::size_t index = 0; index < colors.size(); ++index) {
    for (auto form : {&tolvane::NSColor::toHexString, &tolvane::NSColor::toHexAlphaString}) {
      try {
        form(colors[index]);
        ADD_FAILURE() << "colour " << index;
      } catch (const ConversionError& error) {
        EXPECT_EQ(error.failureReasonMessage().unredacted(), "Cannot convert color to sRGB") << index;
        EXPECT_EQ(error.location().function, "ensureSRGB()");
        EXPECT_FALSE(error.submit());
      }
    }
  }
}

TEST_F(NSColorStringsTest, DescriptionsNameTheSpaceAndListEveryComponent) {
  struct Row {
    Color color;
    std::string description;
  };
  std::vector<Row> rows{
      {Color::colorWithDeviceRed(1, 0, 0, 1), "RGB(1, 0, 0, 1)"},
      {inSpace(NSColorSpace::genericRGBColorSpace(), {0.25, 0.5, 0.75, 0.5}), "RGB(0.25, 0.5, 0.75, 0.5)"},
      {Color::colorWithSRGBRed(0.1, 0.2, 0.3, 1), "sRGB(0.1, 0.2, 0.3, 1)"},
      {inSpace(NSColorSpace::extendedSRGBColorSpace(), {1.25, -0.5, 0, 1}), "sRGB(1.25, -0.5, 0, 1)"},
      {inSpace(NSColorSpace::deviceCMYKColorSpace(), {0, 0.5, 1, 0.125, 1}), "CMYK(0, 0.5, 1, 0.125, 1)"},
      {inSpace(NSColorSpace::displayP3ColorSpace(), {1, 0, 0, 1}), "P3(1, 0, 0, 1)"},
      {inSpace(NSColorSpace::genericGrayColorSpace(), {0.5, 1}), "Gray(0.5, 1)"},
      {Color::colorWithWhite(1, 0.5), "sRGB(1, 1, 1, 0.5)"},
      // A space without a short name is described converted to sRGB.
      {inSpace(NSColorSpace::adobeRGB1998ColorSpace(), {0, 0, 0, 0.5}), "sRGB(0, 0, 0, 0.5)"},
      {Color::colorWithCatalogName("System", "textColor"), "sRGB(0, 0, 0, 1)"},
      // Large and small numbers keep every digit, without grouping.
      {Color::colorWithSRGBRed(12345.5, 0.000125, 0, 1), "sRGB(12345.5, 0.000125, 0, 1)"},
  };
  for (const auto& row : rows) EXPECT_EQ(tolvane::NSColor::tolvaneDescription(row.color), row.description);
}

TEST_F(NSColorStringsTest, DescriptionFailuresAreTheirCases) {
  auto press = NSColorSpace::withoutConversion("Press Ink", AppKit::NSColorSpaceModel::deviceN, 6);
  struct Row {
    Color color;
    EncodingCase expected;
  };
  std::vector<Row> rows{
      {Color::colorWithPatternImage(std::make_shared<AppKit::NSImage>(Foundation::CGSize{4, 4})),
       EncodingCase::unsupportedPatternColor},
      {Color::colorWithCatalogName("System", "noSuchColor"), EncodingCase::unsupportedCatalogColor},
      {Color::colorWithCatalogName("Crayons", "Banana"), EncodingCase::unsupportedCatalogColor},
      {inSpace(press, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1}), EncodingCase::unsupportedColorSpace},
  };
  for (std::size_t index = 0; index < rows.size(); ++index) {
    try {
      tolvane::NSColor::tolvaneDescription(rows[index].color);
      ADD_FAILURE() << "row " << index;
    } catch (const StringEncodingError& error) {
      EXPECT_EQ(error.value(), rows[index].expected) << index;
      if (error.value() == EncodingCase::unsupportedColorSpace) {
        EXPECT_EQ(error.colorSpace(), press);
      }
    }
  }
}

TEST_F(NSColorStringsTest, ReadingTheSpaceOfAColourWithoutOneRaises) {
  auto pattern = Color::colorWithPatternImage(std::make_shared<AppKit::NSImage>(Foundation::CGSize{4, 4}));
  EXPECT_THROW(pattern.colorSpace(), Foundation::NSException);
  EXPECT_THROW(Color::colorWithCatalogName("System", "labelColor").components(), Foundation::NSException);
  // The catalog colour's component form is its sRGB value.
  auto label = Color::colorWithCatalogName("System", "labelColor").colorUsingType(AppKit::NSColorType::componentBased);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->components(), (std::vector<AppKit::CGFloat>{0, 0, 0, 0.85}));
}

}  // namespace
