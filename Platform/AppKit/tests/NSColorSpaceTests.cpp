/*
 * Converts colours between colour spaces and compares the components with known results. Extended
 * sRGB keeps values outside 0 to 1 while plain sRGB clips them, and a conversion that does not
 * exist yields an empty result rather than a guess. Equality takes the space and the kind of
 * colour into account, not just the numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AppKit/NSColor.hpp"

namespace {

using AppKit::CGFloat;
using AppKit::NSColor;
using AppKit::NSColorSpace;

// A failed conversion is recorded here and gives an empty list, which `expectNear` then rejects by
// size under the row's label.
std::vector<CGFloat> convertedComponents(const NSColor& color, const std::shared_ptr<const NSColorSpace>& space) {
  auto converted = color.colorUsingColorSpace(space);
  EXPECT_TRUE(converted);
  return converted ? converted->components() : std::vector<CGFloat>{};
}

void expectNear(const std::vector<CGFloat>& actual, const std::vector<CGFloat>& expected, const std::string& label) {
  // Leaves only this helper, not the calling test, and keeps the loop below from reading past the
  // shorter list.
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (std::size_t index = 0; index < actual.size(); ++index) {
    // The expected values are written to at most four decimals, which the tolerance matches.
    EXPECT_NEAR(actual[index], expected[index], 1e-4) << label << " component " << index;
  }
}

TEST(NSColorSpaceTest, ConversionsIntoExtendedSRGBKeepOutOfGamutValues) {
  struct Row {
    std::string label;
    NSColor color;
    std::vector<CGFloat> extended;
    std::vector<CGFloat> srgb;
  };
  auto space = [](auto make, std::vector<CGFloat> components) {
    return NSColor::colorWithColorSpace(make(), components);
  };
  // P3 red has green -0.2267 in the extended space and 0 in sRGB, and its red 1.0931 becomes 1.
  // CMYK {0.5, 0, 1, 0.5} gives red (1 - 0.5) * (1 - 0.5) = 0.25, green 1 * 0.5 = 0.5 and blue 0.
  // Alpha passes through unchanged.
  std::vector<Row> rows{
      // Neutral greys stay themselves: P3 and sRGB share white and curve.
      {"P3 grey", space(NSColorSpace::displayP3ColorSpace, {0.5, 0.5, 0.5, 1}), {0.5, 0.5, 0.5, 1}, {0.5, 0.5, 0.5, 1}},
      {"P3 red", space(NSColorSpace::displayP3ColorSpace, {1, 0, 0, 1}), {1.0931, -0.2267, -0.1501, 1}, {1, 0, 0, 1}},
      {"Adobe green",
       space(NSColorSpace::adobeRGB1998ColorSpace, {0, 1, 0, 0.5}),
       {-0.6639, 1, -0.2292, 0.5},
       {0, 1, 0, 0.5}},
      {"CMYK", space(NSColorSpace::deviceCMYKColorSpace, {0.5, 0, 1, 0.5, 1}), {0.25, 0.5, 0, 1}, {0.25, 0.5, 0, 1}},
      {"grey",
       space(NSColorSpace::genericGrayColorSpace, {0.25, 0.75}),
       {0.25, 0.25, 0.25, 0.75},
       {0.25, 0.25, 0.25, 0.75}},
      {"device RGB", NSColor::colorWithDeviceRed(0.2, 0.4, 0.6, 1), {0.2, 0.4, 0.6, 1}, {0.2, 0.4, 0.6, 1}},
  };
  for (const auto& row : rows) {
    expectNear(convertedComponents(row.color, NSColorSpace::extendedSRGBColorSpace()), row.extended, row.label);
    expectNear(convertedComponents(row.color, NSColorSpace::sRGBColorSpace()), row.srgb, row.label);
  }
}

TEST(NSColorSpaceTest, WhatDoesNotConvertGivesNothing) {
  auto press = NSColorSpace::withoutConversion("Press Ink", AppKit::NSColorSpaceModel::deviceN, 6);
  auto inPress = NSColor::colorWithColorSpace(press, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1});
  EXPECT_FALSE(inPress.colorUsingColorSpace(NSColorSpace::sRGBColorSpace()));
  // Its own space is the one conversion it has.
  EXPECT_EQ(inPress.colorUsingColorSpace(press), inPress);
  // Six inks plus alpha.
  EXPECT_EQ(inPress.numberOfComponents(), 7);
  // sRGB is not a target for conversions into other spaces here.
  EXPECT_FALSE(NSColor::redColor().colorUsingColorSpace(NSColorSpace::displayP3ColorSpace()));
  EXPECT_FALSE(NSColor::colorWithSRGBRed(NAN, 0, 0, 1).colorUsingColorSpace(NSColorSpace::extendedSRGBColorSpace()));
  EXPECT_FALSE(
      NSColor::colorWithCatalogName("System", "noSuchColor").colorUsingType(AppKit::NSColorType::componentBased));
}

TEST(NSColorSpaceTest, SpacesAndKindsTakePartInEquality) {
  EXPECT_EQ(NSColor::redColor(), NSColor::colorWithColorSpace(NSColorSpace::sRGBColorSpace(), {1, 0, 0, 1}));
  EXPECT_NE(NSColor::redColor(), NSColor::colorWithDeviceRed(1, 0, 0, 1));
  // The catalog colour is not resolved for the comparison, so a reference by name differs from the
  // colour made directly.
  EXPECT_NE(NSColor::colorWithCatalogName("System", "systemBlueColor"), NSColor::systemBlueColor());
  auto grey = NSColor::colorWithColorSpace(NSColorSpace::deviceGrayColorSpace(), {0.5, 1});
  // Gives a new colour: `grey` itself still has alpha 1 in the check below.
  EXPECT_EQ(grey.colorWithAlphaComponent(0.25).components(), (std::vector<CGFloat>{0.5, 0.25}));
  // Drawing sees the sRGB value.
  EXPECT_EQ(grey.cgColor(), (QuartzCore::CGColor{0.5, 0.5, 0.5, 1}));
}

}  // namespace
