/*
 * Builds characters from UTF-8 text, from single scalars and through named constants, then checks
 * what they report. Character::from gives an empty optional for text that is not one
 * user-perceived character, while the constructors end the process on bad input, so the first is
 * tested with tables and the second with death tests. Equality comes in two strengths: the
 * operators compare bytes, and isEqual also accepts canonically equivalent spellings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneKit/Text/Character.hpp"

using namespace tolvane;

namespace {

TEST(CharacterTest, AcceptsExactlyOneCharacter) {
  struct Case {
    std::string text;
    bool one;
  };
  // One character here means one grapheme cluster, not one byte or scalar: the flag is two scalars
  // in eight bytes, yet counts as one. Carriage return plus line feed forms a single cluster, but
  // the reverse order makes two.
  for (const auto& [text, one] :
       std::vector<Case>{{"x", true},
                         {"e\xCC\x81", true},                         // e + combining acute
                         {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", true},  // a flag
                         {"\r\n", true},
                         {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", true},  // ZWJ sequence
                         {"", false},
                         {"xy", false},
                         {"\n\r", false}}) {
    auto character = Character::from(text);
    EXPECT_EQ(character.has_value(), one) << text;
    // The rejected rows leave the optional empty, so it is read only when it holds a character.
    if (character) {
      EXPECT_EQ(character->text(), text);
    }
  }
}

TEST(CharacterTest, TellsWhitespaceAndNewlinesByTheFirstScalar) {
  struct Case {
    std::string text;
    bool whitespace, newline;
  };
  for (const auto& [text, whitespace, newline] : std::vector<Case>{{" ", true, false},
                                                                   {"\t", true, false},
                                                                   {"\n", true, true},
                                                                   {"\r\n", true, true},
                                                                   {"\xC2\x85", true, true},        // U+0085
                                                                   {"\xE2\x80\xA8", true, true},    // U+2028
                                                                   {"\xC2\xA0", true, false},       // no-break space
                                                                   {"\xE2\x80\x8B", false, false},  // zero-width space
                                                                   {"x", false, false}}) {
    // Dereferenced without a check, so a row added to this table must be exactly one character.
    Character character = *Character::from(text);
    EXPECT_EQ(character.isWhitespace(), whitespace) << text;
    EXPECT_EQ(character.isNewline(), newline) << text;
  }
}

TEST(CharacterTest, ComparesBytesOrCanonicalEquivalence) {
  Character composed("\xC3\xA9");     // é as one scalar
  Character decomposed("e\xCC\x81");  // e + combining acute
  EXPECT_NE(composed, decomposed);
  // The bytes differ, but both spellings have the same canonical form, so just this comparison
  // treats them as equal.
  EXPECT_TRUE(isEqual(composed, decomposed));
  EXPECT_FALSE(isEqual(composed, Character("e")));
}

TEST(CharacterTest, NamesTheKeyCharacters) {
  struct Case {
    // A reference, so the named characters must outlive the table; a function that returned a
    // temporary would leave it dangling.
    const Character& character;
    char32_t scalar;
  };
  for (const auto& [character, scalar] :
       std::vector<Case>{{Character::return_(), U'\r'},        {Character::backspace(), U'\u232B'},
                         {Character::delete_(), U'\u232B'},    {Character::deleteForward(), U'\u2326'},
                         {Character::tab(), U'\u21E5'},        {Character::arrowUp(), U'\u2191'},
                         {Character::arrowDown(), U'\u2193'},  {Character::arrowLeft(), U'\u2190'},
                         {Character::arrowRight(), U'\u2192'}, {Character::pageUp(), U'\u21DE'},
                         {Character::pageDown(), U'\u21DF'},   {Character::home(), U'\u2196'},
                         {Character::end(), U'\u2198'},        {Character::enter(), U'\u21B5'},
                         {Character::escape(), U'\u238B'},     {Character::asterisk(), U'*'},
                         {Character::equal(), U'='},           {Character::minus(), U'-'},
                         {Character::period(), U'.'},          {Character::plus(), U'+'},
                         {Character::slash(), U'/'},           {Character::backslash(), U'\\'},
                         {Character::space(), U' '},           {Character::tilde(), U'~'},
                         {Character::command(), U'\u2318'},    {Character::control(), U'\u2303'},
                         {Character::option(), U'\u2325'},     {Character::shift(), U'\u21E7'},
                         {Character::capslock(), U'\u21EA'},   {Character::f1(), U'\uF704'},
                         {Character::f12(), U'\uF70F'},        {Character::f20(), U'\uF717'}}) {
    EXPECT_EQ(character.firstScalar(), scalar);
    // An empty optional compares unequal to a character, so this fails both when the text is
    // refused and when it comes back different.
    EXPECT_EQ(Character::from(character.text()), character) << "not one character";
  }
  EXPECT_EQ(Character::command().text(), "\xE2\x8C\x98");  // ⌘
  for (int number = 1; number <= 20; ++number) {
    // The function keys are consecutive scalars counted from 1: F12 is U+F704 plus 11, which gives
    // U+F70F.
    EXPECT_EQ(Character::functionKey(number).firstScalar(), U'\uF704' + static_cast<char32_t>(number - 1));
  }
}

TEST(CharacterDeathTest, AnInvalidLiteralStopsTheProcess) {
  // The expected text is a regular expression matched against the dying process's error output;
  // the digit pattern keeps the test independent of the reported number.
  EXPECT_DEATH(Character("xy"), "TolvaneKit/Character:[0-9]+: Fatal error: Invalid character: 'xy'");
  EXPECT_DEATH(Character(""), "Invalid character: ''");
  // U+D800 is a surrogate and thus no scalar value. The plus sign is escaped because it would
  // otherwise be a repetition operator.
  EXPECT_DEATH(Character(char32_t{0xD800}), "Invalid Unicode scalar U\\+D800");
  EXPECT_DEATH(Character::functionKey(21), "No function key F21");
}

}  // namespace
