#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneKit/Text/String.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keys.hpp"

using namespace tolvane;

namespace {

using Keyboard = tolvane::Keyboard;

template <StandardKey K>
void expectTableIsComposedAndDistinct() {
  std::vector<std::uint16_t> codes;
  for (K key : allCases<K>()) {
    EXPECT_FALSE(Keys::representations(key).empty());
    for (const auto& representation : Keys::representations(key)) {
      // Look-ups compare composed texts byte for byte.
      EXPECT_EQ(precomposedStringWithCanonicalMapping(representation), representation);
    }
    codes.push_back(Keys::code(key));
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end()) << "a code appears twice in one family";
}

TEST(KeysTest, TablesHoldComposedTextsAndOneKeyPerCode) {
  expectTableIsComposedAndDistinct<Keys::ANSILetter>();
  expectTableIsComposedAndDistinct<Keys::ANSINumber>();
  expectTableIsComposedAndDistinct<Keys::ANSISymbol>();
  expectTableIsComposedAndDistinct<Keys::ANSIKeypadNumber>();
  expectTableIsComposedAndDistinct<Keys::ANSIKeypadSymbol>();
  expectTableIsComposedAndDistinct<Keys::Action>();
  expectTableIsComposedAndDistinct<Keys::Function>();
  expectTableIsComposedAndDistinct<Keys::ISO>();
  expectTableIsComposedAndDistinct<Keys::JIS>();
  expectTableIsComposedAndDistinct<Keys::Modifier>();
}

TEST(KeysTest, FamiliesAcceptTheirRepresentations) {
  EXPECT_EQ(Keys::fromRepresentation<Keys::ANSILetter>("A"), Keys::ANSILetter::a);
  EXPECT_EQ(Keys::fromRepresentation<Keys::ANSILetter>("z"), Keys::ANSILetter::z);
  EXPECT_EQ(Keys::fromRepresentation<Keys::ANSILetter>(" a"), std::nullopt);  // no trimming
  EXPECT_EQ(Keys::fromRepresentation<Keys::Function>("F1"), Keys::Function::f1);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Function>("f1"), Keys::Function::f1);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Function>("\uF704"), Keys::Function::f1);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Function>("\uF717"), Keys::Function::f20);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Function>("F21"), std::nullopt);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Modifier>("⌘"), Keys::Modifier::commandLeft);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Modifier>("⌘R"), Keys::Modifier::commandRight);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Modifier>("R⌘"), Keys::Modifier::commandRight);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Modifier>("⌘⏵"), Keys::Modifier::commandRight);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Action>("\x7F"), Keys::Action::deleteForward);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Action>("\b"), Keys::Action::delete_);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Action>("\r"), Keys::Action::return_);
  EXPECT_EQ(Keys::fromRepresentation<Keys::Action>("?\u20DD"), Keys::Action::help);
  EXPECT_EQ(Keys::fromRepresentation<Keys::ANSIKeypadSymbol>(" \u20E3"), Keys::ANSIKeypadSymbol::clear);
  EXPECT_EQ(Keys::fromRepresentation<Keys::ANSIKeypadSymbol>("\u00D7"), Keys::ANSIKeypadSymbol::multiply);
  EXPECT_EQ(Keys::fromRepresentation<Keys::JIS>("\u304B\u306A"), Keys::JIS::kana);
}

TEST(KeysTest, RepresentationsCompareByCanonicalEquivalence) {
  // The Kelvin sign is canonically the letter K.
  EXPECT_EQ(Keys::fromRepresentation<Keys::ANSILetter>("\u212A"), Keys::ANSILetter::k);
  EXPECT_EQ(Keys::fromRepresentation<Keys::ANSILetter>("e\xCC\x81"), std::nullopt);
}

TEST(KeysTest, FamiliesAcceptTheirCodes) {
  EXPECT_EQ(Keys::fromCode<Keys::ISO>(10), Keys::ISO::section);
  EXPECT_EQ(Keys::fromCode<Keys::Function>(90), Keys::Function::f20);
  EXPECT_EQ(Keys::fromCode<Keys::ANSIKeypadNumber>(90), std::nullopt);
  EXPECT_EQ(Keys::fromCode<Keys::ANSIKeypadNumber>(91), Keys::ANSIKeypadNumber::eight);
  EXPECT_EQ(Keys::fromCode<Keys::ANSILetter>(std::int64_t{-1}), std::nullopt);
  EXPECT_EQ(Keys::fromCode<Keys::ANSILetter>(65536), std::nullopt);  // no wrap to 0, the letter a
  EXPECT_EQ(Keys::fromCode<Keys::ANSILetter>(std::uint8_t{0}), Keys::ANSILetter::a);
}

TEST(KeyboardStandardKeyTest, LooksUpAcrossFamiliesInTheGivenOrder) {
  auto zero = Keyboard::standardKey<Keys::ANSINumber, Keys::ANSIKeypadNumber>("0");
  EXPECT_EQ(zero.as<Keys::ANSINumber>(), Keys::ANSINumber::zero);
  EXPECT_EQ(zero.code(), 29);
  auto keypadZero = Keyboard::standardKey<Keys::ANSIKeypadNumber, Keys::ANSINumber>("0");
  EXPECT_EQ(keypadZero.as<Keys::ANSIKeypadNumber>(), Keys::ANSIKeypadNumber::zero);
  EXPECT_EQ(keypadZero.as<Keys::ANSINumber>(), std::nullopt);
  EXPECT_NE(zero, keypadZero);

  EXPECT_EQ((Keyboard::standardKey<Keys::ANSILetter, Keys::ANSIKeypadSymbol>("x").family()), Keys::Family::ansiLetter);
  EXPECT_EQ((Keyboard::standardKey<Keys::ANSIKeypadSymbol, Keys::ANSILetter>("x").as<Keys::ANSIKeypadSymbol>()),
            Keys::ANSIKeypadSymbol::multiply);
  EXPECT_EQ((Keyboard::standardKey<Keys::ANSILetter, Keys::ANSIKeypadSymbol>("c").as<Keys::ANSILetter>()),
            Keys::ANSILetter::c);
  EXPECT_EQ((Keyboard::standardKey<Keys::Action, Keys::ANSIKeypadSymbol>("⏎").as<Keys::Action>()),
            Keys::Action::return_);
  EXPECT_EQ((Keyboard::standardKey<Keys::ANSIKeypadSymbol, Keys::Action>("⏎").as<Keys::ANSIKeypadSymbol>()),
            Keys::ANSIKeypadSymbol::enter);
  EXPECT_EQ((Keyboard::standardKey<Keys::Modifier>("⌘R").as<Keys::Modifier>()), Keys::Modifier::commandRight);
  EXPECT_EQ((Keyboard::standardKeyWithCode<Keys::ANSIKeypadNumber, Keys::Function>(90).as<Keys::Function>()),
            Keys::Function::f20);
}

TEST(KeyboardStandardKeyTest, FailsWhenNoFamilyAccepts) {
  EXPECT_THROW((Keyboard::standardKeyWithCode<Keys::ANSILetter, Keys::Action, Keys::Function>(-1)),
               Keyboard::UnrecognizedKeyError);
  EXPECT_THROW((Keyboard::standardKeyWithCode<Keys::ANSILetter, Keys::Action, Keys::Function>(65536)),
               Keyboard::UnrecognizedKeyError);
  EXPECT_THROW((Keyboard::standardKey<Keys::ANSILetter, Keys::Function>("F21")), Keyboard::UnrecognizedKeyError);
  EXPECT_THROW(Keyboard::standardKey<>("a"), Keyboard::UnrecognizedKeyError);
}

TEST(KeysTest, MediaKeysHaveExactlySevenRawValues) {
  std::vector<std::uint32_t> accepted;
  for (std::uint32_t raw = 0; raw < 64; ++raw) {
    if (auto key = fromRawValue(Tag<Keys::Media>{}, raw)) {
      EXPECT_EQ(Keys::rawValue(*key), raw);
      accepted.push_back(raw);
    }
  }
  EXPECT_EQ(accepted, (std::vector<std::uint32_t>{0, 1, 16, 17, 18, 19, 20}));
}

TEST(KeysTest, StandardKeysMakeSingleStepShortcuts) {
  using Shortcut = Keyboard::Shortcut;
  auto command = Keyboard::Modifiers::command();
  EXPECT_EQ(Shortcut::ansi(command, Keys::ANSILetter::v), Shortcut::keyCode(command, 9));
  EXPECT_EQ(Shortcut::ansi(command, Keys::Action::return_), Shortcut::keyCode(command, 36));
  EXPECT_EQ(Shortcut::ansi(command, Keys::Function::f20), Shortcut::keyCode(command, 90));
  EXPECT_EQ(Shortcut::iso(command, Keys::ISO::section), Shortcut::keyCode(command, 10));
  EXPECT_EQ(Shortcut::jis(command, Keys::JIS::yen), Shortcut::keyCode(command, 93));
}

TEST(KeysDeathTest, AStandardKeyShortcutWithoutModifiersStopsTheProcess) {
  EXPECT_DEATH(Keyboard::Shortcut::ansi(Keyboard::Modifiers(), Keys::ANSILetter::a), "needs at least one modifier");
}

}  // namespace
