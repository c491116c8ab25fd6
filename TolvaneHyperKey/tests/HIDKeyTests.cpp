#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TolvaneHyperKey/HID+Key.hpp"

using namespace tolvane;

namespace {

TEST(HIDKeyTest, KeysInDeclarationOrderWithTheirUsages) {
  std::vector<std::uint64_t> usages;
  std::vector<std::string> names;
  for (HID::Key key : allCases<HID::Key>()) {
    usages.push_back(HID::rawValue(key));
    names.emplace_back(HID::caseName(key));
    EXPECT_EQ(HID::fromRawValue(Tag<HID::Key>{}, HID::rawValue(key)), key);
  }
  EXPECT_EQ(usages, (std::vector<std::uint64_t>{57, 224, 225, 226, 227, 228, 229, 230, 231, 58, 59,
                                                60, 61,  62,  63,  64,  65,  66,  67,  68,  69, 111}));
  EXPECT_EQ(names.front(), "capsLock");
  EXPECT_EQ(names[8], "rightCommand");
  EXPECT_EQ(names.back(), "f20");
}

TEST(HIDKeyTest, OtherUsagesAreNoKey) {
  EXPECT_EQ(HID::fromRawValue(Tag<HID::Key>{}, 0x04), std::nullopt);  // the letter A
  EXPECT_EQ(HID::fromRawValue(Tag<HID::Key>{}, 0x46), std::nullopt);  // print screen, right after F12
  EXPECT_EQ(HID::fromRawValue(Tag<HID::Key>{}, 0x10000000039), std::nullopt);
}

}  // namespace

namespace {

TEST(HIDKeyTest, TheEightModifierKeysAreModifiers) {
  std::vector<std::string> modifiers;
  for (HID::Key key : allCases<HID::Key>()) {
    if (HID::isModifier(key)) modifiers.emplace_back(HID::caseName(key));
  }
  EXPECT_EQ(modifiers, (std::vector<std::string>{"leftControl", "leftShift", "leftOption", "leftCommand",
                                                 "rightControl", "rightShift", "rightOption", "rightCommand"}));
}

}  // namespace
