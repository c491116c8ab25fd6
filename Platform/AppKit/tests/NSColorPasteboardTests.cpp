/*
 * Sends colours through the property list used for the colour pasteboard type and checks what must
 * be turned away when writing and when reading. Component-based and catalog colours come back
 * equal; colours that a list cannot describe, lists of the wrong shape and a different pasteboard
 * type yield an empty optional instead of an approximate colour. Most cases sit in tables whose
 * row name is printed with a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSPasteboardType.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "CoreFoundation/PropertyListSerialization.hpp"

namespace {

using AppKit::NSColor;
using AppKit::NSColorSpace;
using AppKit::NSPasteboardTypeColor;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

TEST(NSColorPasteboardTest, ComponentAndCatalogColoursComeBackFromTheirPropertyList) {
  struct Case {
    std::string name;
    NSColor color;
  };
  // Alpha is the last number in each component list, so grey has two values, RGB four and CMYK
  // five. The extended row holds -0.5 and 1.25, which must come back unclamped.
  std::vector<Case> cases{
      {"sRGB", NSColor::redColor()},
      {"deviceRGB", NSColor::colorWithColorSpace(NSColorSpace::deviceRGBColorSpace(), {0.25, 0.5, 1, 0.75})},
      // A third has no short binary form: the components keep every bit.
      {"displayP3", NSColor::colorWithColorSpace(NSColorSpace::displayP3ColorSpace(), {1.0 / 3, 0.1, 0.7, 1})},
      {"extendedSRGB", NSColor::colorWithColorSpace(NSColorSpace::extendedSRGBColorSpace(), {-0.5, 1.25, 0, 1})},
      {"deviceCMYK", NSColor::colorWithColorSpace(NSColorSpace::deviceCMYKColorSpace(), {0.1, 0.2, 0.3, 0.4, 1})},
      {"genericGray", NSColor::colorWithColorSpace(NSColorSpace::genericGrayColorSpace(), {0.5, 0.5})},
      {"catalog", NSColor::colorWithCatalogName("System", "systemBlueColor")},
      {"catalogThatDoesNotConvert", NSColor::colorWithCatalogName("Custom", "Teal")},
  };
  for (const auto& [name, color] : cases) {
    auto data = color.pasteboardPropertyList(NSPasteboardTypeColor);
    // ASSERT, because the next line dereferences the optional; the name tells which row ended the
    // loop.
    ASSERT_TRUE(data) << name;
    auto read = NSColor::colorWithPasteboardPropertyList(*data, NSPasteboardTypeColor);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(*read, color) << name;
    // Catalog colours are compared by equality alone, since they carry names rather than
    // components. For the others the space and the exact doubles are checked as well, with no
    // tolerance.
    if (color.type() == AppKit::NSColorType::componentBased) {
      EXPECT_EQ(read->colorSpace(), color.colorSpace()) << name;
      EXPECT_EQ(read->components(), color.components()) << name;
    }
  }
}

TEST(NSColorPasteboardTest, ColoursWithoutAPropertyListAndOtherTypesGiveNothing) {
  auto dynamic = NSColor::colorWithName("accent", [](const AppKit::NSAppearance&) { return NSColor::blueColor(); });
  // Six inks plus alpha make seven values, so the count is right and the refusal is due to the
  // space.
  auto unnamedSpace = NSColor::colorWithColorSpace(
      NSColorSpace::withoutConversion("Printer", AppKit::NSColorSpaceModel::deviceN, 6), {0, 0, 0, 0, 0, 0, 1});
  auto notFinite = NSColor::colorWithColorSpace(NSColorSpace::deviceRGBColorSpace(),
                                                {std::numeric_limits<double>::quiet_NaN(), 0, 0, 1});
  EXPECT_EQ(dynamic.pasteboardPropertyList(NSPasteboardTypeColor), std::nullopt);
  EXPECT_EQ(NSColor::colorWithPatternImage(nullptr).pasteboardPropertyList(NSPasteboardTypeColor), std::nullopt);
  EXPECT_EQ(unnamedSpace.pasteboardPropertyList(NSPasteboardTypeColor), std::nullopt);
  EXPECT_EQ(notFinite.pasteboardPropertyList(NSPasteboardTypeColor), std::nullopt);
  EXPECT_EQ(NSColor::redColor().pasteboardPropertyList(AppKit::NSPasteboardTypeString), std::nullopt);
  auto data = NSColor::redColor().pasteboardPropertyList(NSPasteboardTypeColor);
  ASSERT_TRUE(data);
  // The data is good, as written for the colour type; only the type asked for on reading differs.
  EXPECT_EQ(NSColor::colorWithPasteboardPropertyList(*data, AppKit::NSPasteboardTypeString), std::nullopt);
}

TEST(NSColorPasteboardTest, DataThatIsNotAColoursListGivesNothing) {
  // Writes a well-formed binary list, so a row built with it is refused for its content and not
  // for its encoding.
  auto list = [](PropertyList value) {
    return *CoreFoundation::propertyListData(value, CoreFoundation::PropertyListFormat::binary);
  };
  // Components are stored as float64, the number kind the reader accepts; the integer row below
  // departs from it.
  auto reals = [](std::vector<double> values) {
    PropertyList::Array array;
    for (auto value : values) array.emplace_back(Number::float64(value));
    return PropertyList(std::move(array));
  };
  struct Case {
    std::string name;
    Foundation::Data data;
  };
  // Several rows are one step away from a readable list. sRGB needs four values and gets three;
  // genericGray needs two and gets three. {1, 0, 0, 1} with an integer in second place is refused
  // for its number kind, not its value, and a valid sRGB list is refused once `NSCatalogName` is
  // added.
  std::vector<Case> cases{
      {"notAPropertyList", Foundation::Data::fromString("red")},
      {"anArray", list(reals({1, 0, 0, 1}))},
      {"unknownSpace",
       list(PropertyList::Dictionary{{"NSColorSpace", "cieLab"}, {"NSComponents", reals({1, 0, 0, 1})}})},
      {"tooFewComponents",
       list(PropertyList::Dictionary{{"NSColorSpace", "sRGB"}, {"NSComponents", reals({1, 0, 0})}})},
      {"tooManyComponents",
       list(PropertyList::Dictionary{{"NSColorSpace", "genericGray"}, {"NSComponents", reals({1, 0, 1})}})},
      {"anIntegerComponent",
       list(PropertyList::Dictionary{{"NSColorSpace", "sRGB"},
                                     {"NSComponents", PropertyList::Array{Number::float64(1), Number::int64(0),
                                                                          Number::float64(0), Number::float64(1)}}})},
      {"anInfiniteComponent",
       list(PropertyList::Dictionary{{"NSColorSpace", "sRGB"},
                                     {"NSComponents", reals({std::numeric_limits<double>::infinity(), 0, 0, 1})}})},
      {"componentsNotAList", list(PropertyList::Dictionary{{"NSColorSpace", "sRGB"}, {"NSComponents", "1 0 0 1"}})},
      {"anExtraKey", list(PropertyList::Dictionary{{"NSColorSpace", "sRGB"},
                                                   {"NSComponents", reals({1, 0, 0, 1})},
                                                   {"NSCatalogName", "System"}})},
      {"aCatalogNameThatIsNotText",
       list(PropertyList::Dictionary{{"NSCatalogName", Number::int64(1)}, {"NSColorName", "Teal"}})},
  };
  for (const auto& [name, data] : cases) {
    EXPECT_EQ(NSColor::colorWithPasteboardPropertyList(data, NSPasteboardTypeColor), std::nullopt) << name;
  }
}

}  // namespace
