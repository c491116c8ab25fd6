/*
 * Represents one user-perceived character as the UTF-8 text of a single grapheme cluster, which
 * may hold several scalars. The constructors report bad input through fatalError, while `from`
 * returns nothing, so decoding uses `from` and turns a failure into a data error. Classification
 * looks at the first scalar only, whereas equality compares the whole text by canonical
 * equivalence. The key constants are function-local statics, so the references they return stay
 * valid until static destruction.
 */
#include "TolvaneKit/Text/Character.hpp"

#include <array>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Foundation/FatalError.hpp"
#include "Graphemes.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/Encoder.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane {

namespace {

std::string utf8Of(char32_t scalar) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, and the unchecked append below relies
  // on their being refused here.
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    Foundation::fatalError(fmt::format("Invalid Unicode scalar U+{:04X}", static_cast<std::uint32_t>(scalar)));
  }
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  // The scalar is valid, so the unchecked form always fits the buffer.
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buffer), length, static_cast<UChar32>(scalar));
  // The length is explicit because the buffer has no terminator. U+20AC, for example, gives the
  // three bytes E2 82 AC.
  return std::string(buffer, static_cast<std::size_t>(length));
}

// True when the first grapheme covers the whole text: "e" followed by U+0301 passes, "ab" does
// not. The empty test matters because an empty text has an empty first grapheme, whose size would
// match.
bool isOneCharacter(std::string_view text) {
  return !text.empty() && detail::firstGrapheme(text).size() == text.size();
}

}  // namespace

// A null literal becomes the empty text, which then fails the check like any other text that is
// not one character.
Character::Character(const char* literal) : text_(literal ? literal : "") {
  if (!isOneCharacter(text_)) Foundation::fatalError(fmt::format("Invalid character: '{}'", text_));
}

// Needs no grapheme check, since a single scalar always forms one cluster.
Character::Character(char32_t scalar) : text_(utf8Of(scalar)) {}

std::optional<Character> Character::from(std::string_view text) {
  if (!isOneCharacter(text)) return std::nullopt;
  // The text was checked just above, so the unchecked constructor avoids a second walk.
  return Character(Unchecked{}, std::string(text));
}

char32_t Character::firstScalar() const { return detail::firstScalar(text_); }

// Later scalars are ignored, so a space that carries a combining mark still counts as whitespace.
bool Character::isWhitespace() const { return u_isUWhiteSpace(static_cast<UChar32>(firstScalar())); }

bool Character::isNewline() const {
  // CR LF is a single grapheme and is recognised by its first scalar, U+000D.
  switch (firstScalar()) {
    case U'\u000A':
    case U'\u000B':
    case U'\u000C':
    case U'\u000D':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
      return true;
    default:
      return false;
  }
}

// Compares by canonical equivalence: U+00E9 equals "e" followed by U+0301, although their bytes
// differ.
bool isEqual(const Character& character, const Character& other) { return isEqual(character.text(), other.text()); }

// Each key character is made at its first use, like any process-wide
// constant, so that no static initialiser depends on another.
#define TOLVANE_KEY_CHARACTER(name, scalar)   \
  const Character& Character::name() {        \
    static const Character character(scalar); \
    return character;                         \
  }

// `return_` and `enter` are different characters, U+000D and U+21B5. Only the first is a newline
// to isNewline.
TOLVANE_KEY_CHARACTER(return_, U'\u000D')
TOLVANE_KEY_CHARACTER(backspace, U'\u232B')
TOLVANE_KEY_CHARACTER(deleteForward, U'\u2326')
TOLVANE_KEY_CHARACTER(tab, U'\u21E5')
TOLVANE_KEY_CHARACTER(arrowUp, U'\u2191')
TOLVANE_KEY_CHARACTER(arrowDown, U'\u2193')
TOLVANE_KEY_CHARACTER(arrowLeft, U'\u2190')
TOLVANE_KEY_CHARACTER(arrowRight, U'\u2192')
TOLVANE_KEY_CHARACTER(pageUp, U'\u21DE')
TOLVANE_KEY_CHARACTER(pageDown, U'\u21DF')
TOLVANE_KEY_CHARACTER(home, U'\u2196')
TOLVANE_KEY_CHARACTER(end, U'\u2198')
TOLVANE_KEY_CHARACTER(enter, U'\u21B5')
TOLVANE_KEY_CHARACTER(escape, U'\u238B')
TOLVANE_KEY_CHARACTER(asterisk, U'*')
TOLVANE_KEY_CHARACTER(equal, U'=')
TOLVANE_KEY_CHARACTER(minus, U'-')
TOLVANE_KEY_CHARACTER(period, U'.')
TOLVANE_KEY_CHARACTER(plus, U'+')
TOLVANE_KEY_CHARACTER(slash, U'/')
TOLVANE_KEY_CHARACTER(backslash, U'\\')
TOLVANE_KEY_CHARACTER(space, U' ')
TOLVANE_KEY_CHARACTER(tilde, U'~')
TOLVANE_KEY_CHARACTER(command, U'\u2318')
TOLVANE_KEY_CHARACTER(control, U'\u2303')
TOLVANE_KEY_CHARACTER(option, U'\u2325')
TOLVANE_KEY_CHARACTER(shift, U'\u21E7')
TOLVANE_KEY_CHARACTER(capslock, U'\u21EA')

#undef TOLVANE_KEY_CHARACTER

const Character& Character::delete_() { return backspace(); }

const Character& Character::functionKey(int number) {
  // Checked before the array is touched, as the index below has no bounds check of its own.
  if (number < 1 || number > 20) Foundation::fatalError(fmt::format("No function key F{}", number));
  static const std::array<Character, 20> keys = [] {
    std::array<Character, 20> made{
        Character(U'\uF704'), Character(U'\uF705'), Character(U'\uF706'), Character(U'\uF707'), Character(U'\uF708'),
        Character(U'\uF709'), Character(U'\uF70A'), Character(U'\uF70B'), Character(U'\uF70C'), Character(U'\uF70D'),
        Character(U'\uF70E'), Character(U'\uF70F'), Character(U'\uF710'), Character(U'\uF711'), Character(U'\uF712'),
        Character(U'\uF713'), Character(U'\uF714'), Character(U'\uF715'), Character(U'\uF716'), Character(U'\uF717')};
    return made;
  }();
  // Key numbers start at 1 and the array at 0: F1 is keys[0], U+F704, and F20 is keys[19], U+F717.
  return keys[static_cast<std::size_t>(number - 1)];
}

const Character& Character::f1() { return functionKey(1); }
const Character& Character::f2() { return functionKey(2); }
const Character& Character::f3() { return functionKey(3); }
const Character& Character::f4() { return functionKey(4); }
const Character& Character::f5() { return functionKey(5); }
const Character& Character::f6() { return functionKey(6); }
const Character& Character::f7() { return functionKey(7); }
const Character& Character::f8() { return functionKey(8); }
const Character& Character::f9() { return functionKey(9); }
const Character& Character::f10() { return functionKey(10); }
const Character& Character::f11() { return functionKey(11); }
const Character& Character::f12() { return functionKey(12); }
const Character& Character::f13() { return functionKey(13); }
const Character& Character::f14() { return functionKey(14); }
const Character& Character::f15() { return functionKey(15); }
const Character& Character::f16() { return functionKey(16); }
const Character& Character::f17() { return functionKey(17); }
const Character& Character::f18() { return functionKey(18); }
const Character& Character::f19() { return functionKey(19); }
const Character& Character::f20() { return functionKey(20); }

void encode(Encoder& encoder, const Character& character) {
  encoder.singleValueContainer().encode(std::string_view(character.text()));
}

Character decode(Decoder& decoder, Tag<Character>) {
  // A decoder that has no single value, or no text there, throws its own error.
  auto& container = decoder.singleValueContainer();
  std::string text = container.decode<std::string>();
  auto character = Character::from(text);
  // Empty text and text of several characters both end here, as an error the caller can catch.
  if (!character) throw dataCorruptedError(container, "Invalid character: '" + text + "'");
  return std::move(*character);
}

}  // namespace tolvane
