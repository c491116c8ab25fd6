#include "TolvaneMacOSUtils/Keyboard/Keys.hpp"

#include <array>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Text/Character.hpp"

namespace tolvane {

namespace Keys {

namespace {

// One key of a family's table: its code and its representations.
struct KeyRow {
  std::uint16_t code;
  std::vector<std::string> representations;
};
using KeyTable = std::vector<KeyRow>;

// The character followed by U+20E3, the combining enclosing keycap.
std::string keycap(std::string_view character) { return std::string(character) + "\u20E3"; }
// The character followed by U+20DD, the combining enclosing circle.
std::string circled(std::string_view character) { return std::string(character) + "\u20DD"; }

// Tables are made once and never destroyed: keys hand out references into
// them to any thread.
template <class Make>
const KeyTable& table(Make make) {
  static const Foundation::NoDestructor<KeyTable> rows(make());
  return *rows;
}

const KeyTable& letters() {
  return table([] {
    constexpr std::array<std::uint16_t, 26> kCodes{0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                                   45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
    KeyTable rows;
    for (std::size_t index = 0; index < kCodes.size(); ++index) {
      char upper = static_cast<char>('A' + index);
      char lower = static_cast<char>('a' + index);
      rows.push_back({kCodes[index], {std::string(1, upper), std::string(1, lower)}});
    }
    return rows;
  });
}

const KeyTable& numbers() {
  return table([] {
    constexpr std::array<std::uint16_t, 10> kCodes{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    KeyTable rows;
    for (std::size_t digit = 0; digit < kCodes.size(); ++digit) {
      rows.push_back({kCodes[digit], {std::string(1, static_cast<char>('0' + digit))}});
    }
    return rows;
  });
}

const KeyTable& symbols() {
  return table([] {
    return KeyTable{{47, {"."}}, {43, {","}}, {44, {"/"}}, {42, {"\\"}}, {50, {"`"}}, {24, {"="}},
                    {27, {"-"}}, {39, {"'"}}, {41, {";"}}, {33, {"["}},  {30, {"]"}}};
  });
}

const KeyTable& keypadNumbers() {
  return table([] {
    // The codes skip 90 (F20) between seven and eight.
    constexpr std::array<std::uint16_t, 10> kCodes{82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    KeyTable rows;
    for (std::size_t digit = 0; digit < kCodes.size(); ++digit) {
      std::string bare(1, static_cast<char>('0' + digit));
      rows.push_back({kCodes[digit], {keycap(bare), bare}});
    }
    return rows;
  });
}

const KeyTable& keypadSymbols() {
  return table([] {
    return KeyTable{
        {65, {keycap("."), "."}},
        {69, {keycap("+"), "+"}},
        {78, {keycap("-"), "-"}},
        {67, {keycap("*"), keycap("\u00D7"), "*", "\u00D7", "x"}},
        {75, {keycap("/"), keycap("\u00F7"), "/", "\u00F7"}},
        {81, {keycap("="), "="}},
        {71, {keycap("\u232B"), keycap("c"), keycap("C"), keycap(" "), keycap("\u2612"), "\u232B", "c", "C", "\u2612"}},
        {76, {keycap("\u23CE"), keycap("\u21A9"), "\u23CE", "\u21A9"}},
    };
  });
}

const KeyTable& actions() {
  return table([] {
    return KeyTable{
        {36, {"\u23CE", "\u21A9", "return", "enter", "\r", "\n"}},
        {51, {"\u232B", "delete", "backspace", "\b"}},
        {117, {"\u2326", "deleteForward", "\x7F"}},
        {53, {"\u238B", "escape", "\x1B"}},
        {114, {circled("?"), "help", "\uF746"}},
        {49, {"\u2423", "space", " "}},
        {48, {"\u21E5", "tab", "\t"}},
        {116, {"\u21DE", "pageUp", "\uF72C"}},
        {121, {"\u21DF", "pageDown", "\uF72D"}},
        {115, {"\u2196", "home", "\uF729"}},
        {119, {"\u2198", "end", "\uF72B"}},
        {126, {"\u2191", "arrowUp", "\uF700"}},
        {124, {"\u2192", "arrowRight", "\uF703"}},
        {125, {"\u2193", "arrowDown", "\uF701"}},
        {123, {"\u2190", "arrowLeft", "\uF702"}},
        {74, {"\U0001F507", "mute"}},
        {72, {"\U0001F50A", "volumeUp"}},
        {73, {"\U0001F509", "volumeDown"}},
    };
  });
}

const KeyTable& functions() {
  return table([] {
    constexpr std::array<std::uint16_t, 20> kCodes{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                   103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    KeyTable rows;
    for (std::size_t index = 0; index < kCodes.size(); ++index) {
      std::string number = std::to_string(index + 1);
      // The platform's function-key character: U+F704 for F1, rising by one.
      rows.push_back({kCodes[index], {"F" + number, "f" + number, Character(char32_t(0xF704 + index)).text()}});
    }
    return rows;
  });
}

const KeyTable& iso() {
  return table([] { return KeyTable{{10, {"\u00A7"}}}; });
}

const KeyTable& jis() {
  return table([] {
    return KeyTable{{104, {"\u304B\u306A"}},
                    {102, {"\u82F1\u6570"}},
                    {93, {"\u00A5"}},
                    {94, {"_"}},
                    {95, {keycap(","), circled(",")}}};
  });
}

const KeyTable& modifiers() {
  return table([] {
    return KeyTable{
        {57, {"\u21EA"}},
        {63, {"fn"}},
        {55, {"\u2318\u23F4", "\u2318", "\u2318L", "L\u2318"}},
        {54, {"\u2318\u23F5", "\u2318R", "R\u2318"}},
        {58, {"\u2325\u23F4", "\u2325", "\u2325L", "L\u2325"}},
        {61, {"\u2325\u23F5", "\u2325R", "R\u2325"}},
        {59, {"\u2303\u23F4", "\u2303", "\u2303L", "L\u2303"}},
        {62, {"\u2303\u23F5", "\u2303R", "R\u2303"}},
        {56, {"\u21E7\u23F4", "\u21E7", "\u21E7L", "L\u21E7"}},
        {60, {"\u21E7\u23F5", "\u21E7R", "R\u21E7"}},
    };
  });
}

template <class E>
const KeyRow& row(const KeyTable& rows, E key) {
  auto index = static_cast<std::size_t>(key);
  if (index >= rows.size()) Foundation::fatalError("Unknown key");
  return rows[index];
}

// Every case of an enumeration whose cases run from 0 to N - 1.
template <class E, std::size_t N>
constexpr std::array<E, N> casesUpTo() {
  std::array<E, N> cases{};
  for (std::size_t index = 0; index < N; ++index) cases[index] = static_cast<E>(index);
  return cases;
}

constexpr auto kLetters = casesUpTo<ANSILetter, 26>();
constexpr auto kNumbers = casesUpTo<ANSINumber, 10>();
constexpr auto kSymbols = casesUpTo<ANSISymbol, 11>();
constexpr auto kKeypadNumbers = casesUpTo<ANSIKeypadNumber, 10>();
constexpr auto kKeypadSymbols = casesUpTo<ANSIKeypadSymbol, 8>();
constexpr auto kActions = casesUpTo<Action, 18>();
constexpr auto kFunctions = casesUpTo<Function, 20>();
constexpr auto kISO = casesUpTo<ISO, 1>();
constexpr auto kJIS = casesUpTo<JIS, 5>();
constexpr auto kModifiers = casesUpTo<Modifier, 10>();
constexpr std::array<Media, 7> kMedia{Media::volumeUp,      Media::volumeDown, Media::playPause, Media::nextTrack,
                                      Media::previousTrack, Media::fast,       Media::rewind};

}  // namespace

std::uint16_t code(ANSILetter key) { return row(letters(), key).code; }
std::uint16_t code(ANSINumber key) { return row(numbers(), key).code; }
std::uint16_t code(ANSISymbol key) { return row(symbols(), key).code; }
std::uint16_t code(ANSIKeypadNumber key) { return row(keypadNumbers(), key).code; }
std::uint16_t code(ANSIKeypadSymbol key) { return row(keypadSymbols(), key).code; }
std::uint16_t code(Action key) { return row(actions(), key).code; }
std::uint16_t code(Function key) { return row(functions(), key).code; }
std::uint16_t code(ISO key) { return row(iso(), key).code; }
std::uint16_t code(JIS key) { return row(jis(), key).code; }
std::uint16_t code(Modifier key) { return row(modifiers(), key).code; }

const std::vector<std::string>& representations(ANSILetter key) { return row(letters(), key).representations; }
const std::vector<std::string>& representations(ANSINumber key) { return row(numbers(), key).representations; }
const std::vector<std::string>& representations(ANSISymbol key) { return row(symbols(), key).representations; }
const std::vector<std::string>& representations(ANSIKeypadNumber key) {
  return row(keypadNumbers(), key).representations;
}
const std::vector<std::string>& representations(ANSIKeypadSymbol key) {
  return row(keypadSymbols(), key).representations;
}
const std::vector<std::string>& representations(Action key) { return row(actions(), key).representations; }
const std::vector<std::string>& representations(Function key) { return row(functions(), key).representations; }
const std::vector<std::string>& representations(ISO key) { return row(iso(), key).representations; }
const std::vector<std::string>& representations(JIS key) { return row(jis(), key).representations; }
const std::vector<std::string>& representations(Modifier key) { return row(modifiers(), key).representations; }

std::optional<Media> fromRawValue(Tag<Media>, std::uint32_t raw) {
  for (Media key : kMedia) {
    if (rawValue(key) == raw) return key;
  }
  return std::nullopt;
}

}  // namespace Keys

template <>
std::span<const Keys::ANSILetter> allCases<Keys::ANSILetter>() {
  return Keys::kLetters;
}
template <>
std::span<const Keys::ANSINumber> allCases<Keys::ANSINumber>() {
  return Keys::kNumbers;
}
template <>
std::span<const Keys::ANSISymbol> allCases<Keys::ANSISymbol>() {
  return Keys::kSymbols;
}
template <>
std::span<const Keys::ANSIKeypadNumber> allCases<Keys::ANSIKeypadNumber>() {
  return Keys::kKeypadNumbers;
}
template <>
std::span<const Keys::ANSIKeypadSymbol> allCases<Keys::ANSIKeypadSymbol>() {
  return Keys::kKeypadSymbols;
}
template <>
std::span<const Keys::Action> allCases<Keys::Action>() {
  return Keys::kActions;
}
template <>
std::span<const Keys::Function> allCases<Keys::Function>() {
  return Keys::kFunctions;
}
template <>
std::span<const Keys::ISO> allCases<Keys::ISO>() {
  return Keys::kISO;
}
template <>
std::span<const Keys::JIS> allCases<Keys::JIS>() {
  return Keys::kJIS;
}
template <>
std::span<const Keys::Modifier> allCases<Keys::Modifier>() {
  return Keys::kModifiers;
}
template <>
std::span<const Keys::Media> allCases<Keys::Media>() {
  return Keys::kMedia;
}

Keyboard::Shortcut Keyboard::Shortcut::iso(Modifiers modifiers, Keys::ISO key) {
  return standardKeyShortcut(modifiers, Keys::code(key));
}

Keyboard::Shortcut Keyboard::Shortcut::jis(Modifiers modifiers, Keys::JIS key) {
  return standardKeyShortcut(modifiers, Keys::code(key));
}

Keyboard::Shortcut Keyboard::Shortcut::standardKeyShortcut(Modifiers modifiers, std::uint16_t code) {
  if (modifiers.isEmpty()) Foundation::fatalError("A standard key shortcut needs at least one modifier");
  return Shortcut(SingleStepCode{code, modifiers});
}

}  // namespace tolvane
