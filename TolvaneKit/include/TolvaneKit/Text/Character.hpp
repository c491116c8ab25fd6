#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

class Encoder;
class Decoder;

namespace detail {
struct CharacterAccess;
}

// One user-perceived character: an extended grapheme cluster, held as its
// UTF-8 text ("x", "é" as e + combining accent, a flag). Equality is byte
// for byte; `isEqual` compares by canonical equivalence. A plain value.
//
// The key characters are the symbols in which shortcuts are shown, plus the
// codes that key events carry for F1 to F20. `return` and `delete` are C++
// keywords, so those two are spelt `return_()` and `delete_()`.
class Character {
 public:
  // Makes a character from a literal written in code; stops the process when
  // the literal is not exactly one character. Use `from` for outside text.
  explicit Character(const char* literal);

  // Makes the character of one Unicode scalar; stops the process for a
  // surrogate or a value beyond U+10FFFF.
  explicit Character(char32_t scalar);

  // Returns the character when `text` is exactly one character, else nothing.
  static std::optional<Character> from(std::string_view text);

  // The UTF-8 text of the character.
  const std::string& text() const { return text_; }
  const std::string& description() const { return text_; }

  // The first Unicode scalar, which decides the properties below.
  char32_t firstScalar() const;
  // Whether the first scalar has the Unicode White_Space property.
  bool isWhitespace() const;
  // Whether the first scalar is U+000A to U+000D, U+0085, U+2028 or U+2029
  // (so a carriage return and line feed pair is one newline character).
  bool isNewline() const;

  friend bool operator==(const Character&, const Character&) = default;
  friend auto operator<=>(const Character&, const Character&) = default;
  bool operator==(std::string_view text) const { return text_ == text; }

  // The key characters.
  // NOLINTNEXTLINE(readability-identifier-naming): `return` is a keyword.
  static const Character& return_();    // U+000D, the control character itself
  static const Character& backspace();  // ⌫
  // NOLINTNEXTLINE(readability-identifier-naming): `delete` is a keyword.
  static const Character& delete_();        // ⌫, the same character as `backspace`
  static const Character& deleteForward();  // ⌦
  static const Character& tab();            // ⇥
  static const Character& arrowUp();        // ↑
  static const Character& arrowDown();      // ↓
  static const Character& arrowLeft();      // ←
  static const Character& arrowRight();     // →
  static const Character& pageUp();         // ⇞
  static const Character& pageDown();       // ⇟
  static const Character& home();           // ↖
  static const Character& end();            // ↘
  static const Character& enter();          // ↵
  static const Character& escape();         // ⎋
  static const Character& asterisk();
  static const Character& equal();
  static const Character& minus();
  static const Character& period();
  static const Character& plus();
  static const Character& slash();
  static const Character& backslash();
  static const Character& space();
  static const Character& tilde();
  static const Character& command();   // ⌘
  static const Character& control();   // ⌃
  static const Character& option();    // ⌥
  static const Character& shift();     // ⇧
  static const Character& capslock();  // ⇪
  // The function-key codes of key events, U+F704 (F1) to U+F717 (F20).
  static const Character& f1();
  static const Character& f2();
  static const Character& f3();
  static const Character& f4();
  static const Character& f5();
  static const Character& f6();
  static const Character& f7();
  static const Character& f8();
  static const Character& f9();
  static const Character& f10();
  static const Character& f11();
  static const Character& f12();
  static const Character& f13();
  static const Character& f14();
  static const Character& f15();
  static const Character& f16();
  static const Character& f17();
  static const Character& f18();
  static const Character& f19();
  static const Character& f20();
  // The function-key character of F`number` (1 to 20; another number stops
  // the process).
  static const Character& functionKey(int number);

 private:
  friend struct detail::CharacterAccess;
  struct Unchecked {};
  Character(Unchecked, std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// Returns whether two characters are canonically equivalent.
bool isEqual(const Character& character, const Character& other);

// A character is coded as a one-character text. Decoding any other text
// fails as corrupt data ("Invalid character: 'xy'"); errors of the decoder
// itself pass on unchanged.
void encode(Encoder& encoder, const Character& character);
Character decode(Decoder& decoder, Tag<Character>);
// The platform's own character type.
constexpr TypeNameDeclaration codingTypeName(Tag<Character>) { return {"Swift", "Character"}; }

}  // namespace tolvane

template <>
struct std::hash<tolvane::Character> {
  std::size_t operator()(const tolvane::Character& character) const noexcept {
    return std::hash<std::string>{}(character.text());
  }
};
