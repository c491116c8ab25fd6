#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"

using namespace ApplicationServices;
using tolvane::AXUIElement;
using Case = AXUIElement::Error::Case;

TEST(AXUIElementErrorTest, ResultCodesMapToTheirCases) {
  struct Row {
    AXError code;
    std::optional<Case> expected;
  };
  const std::vector<Row> rows{
      {kAXErrorSuccess, std::nullopt},
      {kAXErrorNoValue, Case::noValue},
      {kAXErrorCannotComplete, Case::messageFailed},
      {kAXErrorFailure, Case::systemFailure},
      {kAXErrorNotImplemented, Case::unimplemented},
      {kAXErrorNotificationAlreadyRegistered, Case::notificationAlreadyRegistered},
      {kAXErrorNotEnoughPrecision, Case::notEnoughPrecision},
  };
  for (const auto& row : rows) {
    auto error = AXUIElement::Error::fromAXError(row.code);
    ASSERT_EQ(error.has_value(), row.expected.has_value()) << row.code;
    if (error) {
      EXPECT_EQ(error->value(), *row.expected) << row.code;
      EXPECT_FALSE(error->unexpectedCode());
    }
  }
}

TEST(AXUIElementErrorTest, CodesOutsideTheKnownSetAreUnexpectedAndKeepTheirCode) {
  for (auto code : {static_cast<AXError>(-25215), static_cast<AXError>(-25199), static_cast<AXError>(1)}) {
    auto error = AXUIElement::Error::fromAXError(code);
    ASSERT_TRUE(error) << code;
    EXPECT_EQ(error->value(), Case::unexpectedError);
    EXPECT_EQ(error->unexpectedCode(), code);
  }
}

TEST(AXUIElementErrorTest, EveryKnownCodeHasACaseOfItsOwn) {
  std::vector<Case> seen;
  for (int code = -25214; code <= -25200; ++code) {
    auto error = AXUIElement::Error::fromAXError(static_cast<AXError>(code));
    ASSERT_TRUE(error);
    EXPECT_NE(error->value(), Case::unexpectedError) << code;
    for (auto other : seen) EXPECT_NE(other, error->value()) << code;
    seen.push_back(error->value());
  }
}

TEST(AXUIElementNamesTest, NamesCompareByTextAndOddlyTypedAttributesKeepTheirTypes) {
  EXPECT_EQ(AXUIElement::Action::press(), AXUIElement::Action("AXPress"));
  EXPECT_EQ(std::hash<AXUIElement::Action>{}(AXUIElement::Action::press()),
            std::hash<AXUIElement::Action>{}(AXUIElement::Action("AXPress")));
  auto title = AXUIElement::Attribute<>::title();
  EXPECT_EQ(title, AXUIElement::Attribute<std::string>("AXTitle"));
  title.name = "AXHelp";
  EXPECT_EQ(title, AXUIElement::Attribute<>::help());
  // Both name "AXWindow"; their value types differ.
  EXPECT_EQ(AXUIElement::Attribute<>::windowRole().name, AXUIElement::Attribute<>::windowElement().name);
  static_assert(std::is_same_v<decltype(AXUIElement::Attribute<>::windowRole()),
                               AXUIElement::Attribute<ApplicationServices::NSAccessibilityRole>>);
  static_assert(std::is_same_v<decltype(AXUIElement::Attribute<>::documentURL()), AXUIElement::Attribute<std::string>>);
  static_assert(
      std::is_same_v<decltype(AXUIElement::Attribute<>::linkedElements()), AXUIElement::Attribute<AXUIElement>>);
  EXPECT_EQ(AXUIElement::Attribute<>::nexContentElements().name, "AXNextContents");
  EXPECT_EQ(AXUIElement::Attribute<>::decrementor().name, "AXDecrementButton");
}

TEST(AXUIElementNamesDeathTest, AnEmptyAttributeNameStopsTheProcess) {
  EXPECT_DEATH(AXUIElement::Attribute<bool>(""), "An attribute name must not be empty");
}
