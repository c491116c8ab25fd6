/*
 * Checks how an appearance picks its best match from a list of names, and how a dynamic colour
 * gets its value from the appearance in force. That is the drawing appearance inside
 * `performAsCurrentDrawingAppearance` and the application's elsewhere, so the fixture installs an
 * application for each test and replaces it with one on a null connection afterwards.
 */
#include "AppKit/NSColor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace AppKit;

class NSColorTest : public ::testing::Test {
 protected:
  NSColorTest() { NSApplication::install(connection_); }
  ~NSColorTest() override { NSApplication::install(std::make_shared<NullWindowServerConnection>()); }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection_ =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
};

TEST_F(NSColorTest, BestMatchTakesTheOwnNameThenTheFamily) {
  struct Case {
    std::string_view appearance;
    std::vector<std::string> names;
    std::optional<std::string> expected;
  };
  std::vector<std::string> pair{std::string(NSAppearanceNameAqua), std::string(NSAppearanceNameDarkAqua)};
  // An exact name wins; otherwise the light or dark family decides, so vibrant dark takes dark
  // aqua. Vibrant light, offered only dark aqua, gets no match instead of one from the wrong
  // family.
  std::vector<Case> cases{
      {NSAppearanceNameAqua, pair, std::string(NSAppearanceNameAqua)},
      {NSAppearanceNameDarkAqua, pair, std::string(NSAppearanceNameDarkAqua)},
      {NSAppearanceNameVibrantDark, pair, std::string(NSAppearanceNameDarkAqua)},
      {NSAppearanceNameAccessibilityHighContrastAqua, pair, std::string(NSAppearanceNameAqua)},
      {NSAppearanceNameVibrantLight, {std::string(NSAppearanceNameDarkAqua)}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto appearance = NSAppearance::named(c.appearance);
    ASSERT_TRUE(appearance) << c.appearance;
    EXPECT_EQ(appearance->bestMatchFromAppearancesWithNames(c.names), c.expected) << c.appearance;
  }
  // An appearance can be built with an unknown name but then matches neither family; `named` gives
  // null for that name.
  EXPECT_EQ(NSAppearance("Custom").bestMatchFromAppearancesWithNames(pair), std::nullopt);
  EXPECT_EQ(NSAppearance::named("Custom"), nullptr);
}

TEST_F(NSColorTest, ADynamicColourResolvesAgainstTheAppearance) {
  int calls = 0;
  auto tint = NSColor::colorWithName("tint", [&calls](const NSAppearance& appearance) {
    ++calls;
    return appearance.name() == NSAppearanceNameDarkAqua ? NSColor::grayColor().colorWithAlphaComponent(0.2)
                                                         : NSColor::whiteColor().colorWithAlphaComponent(0.2);
  });
  EXPECT_EQ(tint.colorName(), "tint");
  // No appearance has been set yet, so the function takes its white branch.
  EXPECT_EQ(tint.cgColor(), (QuartzCore::CGColor{1, 1, 1, 0.2}));
  NSAppearance(std::string(NSAppearanceNameDarkAqua)).performAsCurrentDrawingAppearance([&tint] {
    EXPECT_EQ(tint.cgColor(), (QuartzCore::CGColor{0.5, 0.5, 0.5, 0.2}));
  });
  // The application's own appearance decides outside a drawing.
  NSApplication::shared()->setAppearance(std::string(NSAppearanceNameDarkAqua));
  EXPECT_EQ(tint.alphaComponent(), 0.2);
  EXPECT_EQ(tint.redComponent(), 0.5);
  // The function has to run again under another appearance; a value kept from the first call would
  // still be white.
  EXPECT_GE(calls, 3);

  EXPECT_EQ(tint, tint);
  // Sharing the name is not enough for equality: this colour has a function of its own.
  EXPECT_NE(tint, NSColor::colorWithName("tint", [](const NSAppearance&) { return NSColor::whiteColor(); }));
  EXPECT_EQ(NSColor::redColor(), NSColor::colorWithSRGBRed(1, 0, 0, 1));
  EXPECT_NE(NSColor::redColor(), NSColor::blueColor());
}

}  // namespace
