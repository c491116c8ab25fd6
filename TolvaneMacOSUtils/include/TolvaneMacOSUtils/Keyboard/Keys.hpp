#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// The catalogue of the keys of a Mac keyboard that do not depend on the
// layout: one enumeration per family, each key with the platform's virtual
// key code and the texts it is accepted under (its representations), in a
// fixed order. Codes are the platform's virtual key codes throughout.
namespace Keys {

// The families that take part in look-ups.
enum class Family : std::uint8_t {
  ansiLetter,
  ansiNumber,
  ansiSymbol,
  ansiKeypadNumber,
  ansiKeypadSymbol,
  action,
  function,
  iso,
  jis,
  modifier,
};

// Letters; representations upper case, then lower case.
enum class ANSILetter : std::uint8_t { a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z };
// The digit row.
enum class ANSINumber : std::uint8_t { zero, one, two, three, four, five, six, seven, eight, nine };
enum class ANSISymbol : std::uint8_t {
  period,
  comma,
  slash,
  backslash,
  grave,
  equal,
  minus,
  quote,
  semicolon,
  bracketLeft,
  bracketRight
};
// Keypad digits; representations the digit with the keycap mark, then the
// bare digit.
enum class ANSIKeypadNumber : std::uint8_t { zero, one, two, three, four, five, six, seven, eight, nine };
enum class ANSIKeypadSymbol : std::uint8_t { decimal, plus, minus, multiply, divide, equals, clear, enter };
// `return` and `delete` are C++ keywords: `return_` and `delete_`.
enum class Action : std::uint8_t {
  return_,
  delete_,
  deleteForward,
  escape,
  help,
  space,
  tab,
  pageUp,
  pageDown,
  home,
  end,
  arrowUp,
  arrowRight,
  arrowDown,
  arrowLeft,
  mute,
  volumeUp,
  volumeDown
};
enum class Function : std::uint8_t {
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  f13,
  f14,
  f15,
  f16,
  f17,
  f18,
  f19,
  f20
};
enum class ISO : std::uint8_t { section };
enum class JIS : std::uint8_t { kana, eisu, yen, underscore, keypadComma };
// The modifier keys themselves; the bare glyph ("⌘") names the left key.
enum class Modifier : std::uint8_t {
  capsLock,
  function,
  commandLeft,
  commandRight,
  optionLeft,
  optionRight,
  controlLeft,
  controlRight,
  shiftLeft,
  shiftRight
};

// The key's virtual key code and its representations, by table look-up.
std::uint16_t code(ANSILetter key);
std::uint16_t code(ANSINumber key);
std::uint16_t code(ANSISymbol key);
std::uint16_t code(ANSIKeypadNumber key);
std::uint16_t code(ANSIKeypadSymbol key);
std::uint16_t code(Action key);
std::uint16_t code(Function key);
std::uint16_t code(ISO key);
std::uint16_t code(JIS key);
std::uint16_t code(Modifier key);
const std::vector<std::string>& representations(ANSILetter key);
const std::vector<std::string>& representations(ANSINumber key);
const std::vector<std::string>& representations(ANSISymbol key);
const std::vector<std::string>& representations(ANSIKeypadNumber key);
const std::vector<std::string>& representations(ANSIKeypadSymbol key);
const std::vector<std::string>& representations(Action key);
const std::vector<std::string>& representations(Function key);
const std::vector<std::string>& representations(ISO key);
const std::vector<std::string>& representations(JIS key);
const std::vector<std::string>& representations(Modifier key);

constexpr Family keyFamily(Tag<ANSILetter>) { return Family::ansiLetter; }
constexpr Family keyFamily(Tag<ANSINumber>) { return Family::ansiNumber; }
constexpr Family keyFamily(Tag<ANSISymbol>) { return Family::ansiSymbol; }
constexpr Family keyFamily(Tag<ANSIKeypadNumber>) { return Family::ansiKeypadNumber; }
constexpr Family keyFamily(Tag<ANSIKeypadSymbol>) { return Family::ansiKeypadSymbol; }
constexpr Family keyFamily(Tag<Action>) { return Family::action; }
constexpr Family keyFamily(Tag<Function>) { return Family::function; }
constexpr Family keyFamily(Tag<ISO>) { return Family::iso; }
constexpr Family keyFamily(Tag<JIS>) { return Family::jis; }
constexpr Family keyFamily(Tag<Modifier>) { return Family::modifier; }

// The media keys, posted as system-defined events rather than looked up.
// The raw value is the platform's auxiliary-control key type.
enum class Media : std::uint32_t {
  volumeUp = 0,
  volumeDown = 1,
  playPause = 16,
  nextTrack = 17,
  previousTrack = 18,
  fast = 19,
  rewind = 20
};
constexpr std::uint32_t rawValue(Media key) { return static_cast<std::uint32_t>(key); }
// Exactly the seven raw values; nothing for any other.
std::optional<Media> fromRawValue(Tag<Media>, std::uint32_t raw);

}  // namespace Keys

template <>
std::span<const Keys::ANSILetter> allCases<Keys::ANSILetter>();
template <>
std::span<const Keys::ANSINumber> allCases<Keys::ANSINumber>();
template <>
std::span<const Keys::ANSISymbol> allCases<Keys::ANSISymbol>();
template <>
std::span<const Keys::ANSIKeypadNumber> allCases<Keys::ANSIKeypadNumber>();
template <>
std::span<const Keys::ANSIKeypadSymbol> allCases<Keys::ANSIKeypadSymbol>();
template <>
std::span<const Keys::Action> allCases<Keys::Action>();
template <>
std::span<const Keys::Function> allCases<Keys::Function>();
template <>
std::span<const Keys::ISO> allCases<Keys::ISO>();
template <>
std::span<const Keys::JIS> allCases<Keys::JIS>();
template <>
std::span<const Keys::Modifier> allCases<Keys::Modifier>();
template <>
std::span<const Keys::Media> allCases<Keys::Media>();

// A key family that takes part in look-ups (the platform's
// `Keyboard.StandardKey`): its keys have a code and representations, the
// family can list its keys and names itself.
template <class K>
concept StandardKey = std::is_enum_v<K> && requires(K key) {
  { Keys::code(key) } -> std::same_as<std::uint16_t>;
  { Keys::representations(key) } -> std::same_as<const std::vector<std::string>&>;
  { Keys::keyFamily(Tag<K>{}) } -> std::same_as<Keys::Family>;
  { allCases<K>() } -> std::same_as<std::span<const K>>;
};

namespace Keys {

// The first key of the family, in case order, one of whose representations
// is canonically equivalent to the text; no trimming, no case folding.
template <StandardKey K>
std::optional<K> fromRepresentation(std::string_view text) {
  // The tables hold their texts composed, so the text is composed once and
  // then compared byte for byte.
  std::string wanted = precomposedStringWithCanonicalMapping(text);
  for (K key : allCases<K>()) {
    for (const auto& representation : representations(key)) {
      if (representation == wanted) return key;
    }
  }
  return std::nullopt;
}

// The first key of the family whose code equals the integer; nothing for
// an integer outside 0 to 65535.
template <StandardKey K, KeyCodeInteger Code>
std::optional<K> fromCode(Code value) {
  if (std::cmp_less(value, 0) || std::cmp_greater(value, 0xFFFF)) return std::nullopt;
  auto wanted = static_cast<std::uint16_t>(value);
  for (K key : allCases<K>()) {
    if (code(key) == wanted) return key;
  }
  return std::nullopt;
}

// The families whose keys make single-step shortcuts through
// `Keyboard::Shortcut::ansi`.
template <class K>
concept ANSIKey =
    std::same_as<K, ANSIKeypadNumber> || std::same_as<K, ANSIKeypadSymbol> || std::same_as<K, ANSILetter> ||
    std::same_as<K, ANSINumber> || std::same_as<K, ANSISymbol> || std::same_as<K, Action> || std::same_as<K, Function>;

}  // namespace Keys

// A key of any standard family that remembers its family: the result of a
// look-up across families. Equal when family and key are the same.
class Keyboard::AnyStandardKey {
 public:
  template <StandardKey K>
  explicit AnyStandardKey(K key)
      : family_(Keys::keyFamily(Tag<K>{})),
        index_(static_cast<std::uint8_t>(key)),
        code_(Keys::code(key)),
        representations_(&Keys::representations(key)) {}

  Keys::Family family() const { return family_; }
  std::uint16_t code() const { return code_; }
  const std::vector<std::string>& representations() const { return *representations_; }

  // The key as a key of family K, or nothing when it belongs to another.
  template <StandardKey K>
  std::optional<K> as() const {
    if (family_ != Keys::keyFamily(Tag<K>{})) return std::nullopt;
    return static_cast<K>(index_);
  }

  bool operator==(const AnyStandardKey& other) const { return family_ == other.family_ && index_ == other.index_; }

 private:
  Keys::Family family_;
  std::uint8_t index_;
  std::uint16_t code_;
  // Points into the family's table, which lives as long as the process.
  const std::vector<std::string>* representations_;
};

template <class... Families>
Keyboard::AnyStandardKey Keyboard::standardKey(std::string_view representation) {
  static_assert((StandardKey<Families> && ...), "look-ups take standard key families");
  std::optional<AnyStandardKey> found;
  auto tryFamily = [&]<class K>(Tag<K>) {
    if (found) return;
    if (auto key = Keys::fromRepresentation<K>(representation)) found.emplace(*key);
  };
  (tryFamily(Tag<Families>{}), ...);
  (void)tryFamily;  // unused when no family is given
  if (!found) throw UnrecognizedKeyError();
  return *found;
}

template <class... Families, class Code>
Keyboard::AnyStandardKey Keyboard::standardKeyWithCode(Code code) {
  static_assert((StandardKey<Families> && ...), "look-ups take standard key families");
  static_assert(KeyCodeInteger<Code>, "a key code is an integer");
  std::optional<AnyStandardKey> found;
  auto tryFamily = [&]<class K>(Tag<K>) {
    if (found) return;
    if (auto key = Keys::fromCode<K>(code)) found.emplace(*key);
  };
  (tryFamily(Tag<Families>{}), ...);
  (void)tryFamily;  // unused when no family is given
  if (!found) throw UnrecognizedKeyError();
  return *found;
}

template <class Key>
Keyboard::Shortcut Keyboard::Shortcut::ansi(Modifiers modifiers, Key key) {
  static_assert(Keys::ANSIKey<Key>, "ansi shortcuts take keys of the ANSI, action and function families");
  return standardKeyShortcut(modifiers, Keys::code(key));
}

}  // namespace tolvane
