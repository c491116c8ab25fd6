/*
 * Builds the key layout tables and turns key codes into text by them. The three tables are made
 * once, the later two as edited copies of the first. As data, a layout is just a prefix and its
 * name, which keyLayoutData writes and keyLayoutName reads back. translateKey works on one table
 * and on the caller's deadKeyState, which carries a pressed dead key over to the next call.
 */
#include "SimulatedDesktop/WorldKeyLayouts.hpp"

#include <utility>

namespace SimulatedDesktop {

namespace {

constexpr std::string_view kLayoutDataPrefix = "tolvane.keylayout:";

// The function keys type U+0010, as the platform's layouts do.
constexpr std::uint16_t kFunctionKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                           103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

// Sets the letter flag, which makes translateKey shift the key under modifier bit 0x04 too. Keys
// entered through key() leave that bit without effect.
void letter(KeyLayoutTable& table, std::uint16_t code, std::u16string base, std::u16string shifted) {
  table.keys[code] = LayoutKey{std::move(base), std::move(shifted), false, true};
}

void key(KeyLayoutTable& table, std::uint16_t code, std::u16string base, std::u16string shifted) {
  table.keys[code] = LayoutKey{std::move(base), std::move(shifted), false, false};
}

KeyLayoutTable unitedStates() {
  KeyLayoutTable table;
  table.name = "U.S.";
  const std::pair<std::uint16_t, char16_t> letters[] = {
      {0, u'a'},  {1, u's'},  {2, u'd'},  {3, u'f'},  {4, u'h'},  {5, u'g'},  {6, u'z'},  {7, u'x'},  {8, u'c'},
      {9, u'v'},  {11, u'b'}, {12, u'q'}, {13, u'w'}, {14, u'e'}, {15, u'r'}, {16, u'y'}, {17, u't'}, {31, u'o'},
      {32, u'u'}, {34, u'i'}, {35, u'p'}, {37, u'l'}, {38, u'j'}, {40, u'k'}, {45, u'n'}, {46, u'm'}};
  for (auto [code, character] : letters) {
    // ASCII capitals are 32 below their small letters: 'a' is 97, 'A' is 65.
    letter(table, code, std::u16string(1, character), std::u16string(1, static_cast<char16_t>(character - 32)));
  }
  const std::tuple<std::uint16_t, const char16_t*, const char16_t*> keys[] = {
      {10, u"§", u"±"},        {18, u"1", u"!"},        {19, u"2", u"@"},        {20, u"3", u"#"},
      {21, u"4", u"$"},        {22, u"6", u"^"},        {23, u"5", u"%"},        {24, u"=", u"+"},
      {25, u"9", u"("},        {26, u"7", u"&"},        {27, u"-", u"_"},        {28, u"8", u"*"},
      {29, u"0", u")"},        {30, u"]", u"}"},        {33, u"[", u"{"},        {36, u"\r", u"\r"},
      {39, u"'", u"\""},       {41, u";", u":"},        {42, u"\\", u"|"},       {43, u",", u"<"},
      {44, u"/", u"?"},        {47, u".", u">"},        {48, u"\t", u"\t"},      {49, u" ", u" "},
      {50, u"`", u"~"},        {51, u"\x08", u"\x08"},  {53, u"\x1b", u"\x1b"},  {65, u".", u"."},
      {67, u"*", u"*"},        {69, u"+", u"+"},        {71, u"\x1b", u"\x1b"},  {75, u"/", u"/"},
      {76, u"\x03", u"\x03"},  {78, u"-", u"-"},        {81, u"=", u"="},        {82, u"0", u"0"},
      {83, u"1", u"1"},        {84, u"2", u"2"},        {85, u"3", u"3"},        {86, u"4", u"4"},
      {87, u"5", u"5"},        {88, u"6", u"6"},        {89, u"7", u"7"},        {91, u"8", u"8"},
      {92, u"9", u"9"},        {114, u"\x05", u"\x05"}, {115, u"\x01", u"\x01"}, {116, u"\x0b", u"\x0b"},
      {117, u"\x7f", u"\x7f"}, {119, u"\x04", u"\x04"}, {121, u"\x0c", u"\x0c"}, {123, u"\x1c", u"\x1c"},
      {124, u"\x1d", u"\x1d"}, {125, u"\x1f", u"\x1f"}, {126, u"\x1e", u"\x1e"}};
  for (const auto& [code, base, shifted] : keys) key(table, code, base, shifted);
  for (auto code : kFunctionKeys) key(table, code, u"\x10", u"\x10");
  return table;
}

KeyLayoutTable unitedStatesInternational() {
  KeyLayoutTable table = unitedStates();
  table.name = "U.S. International";
  // Only the unshifted text is dead. With shift the key types its quotation mark at once.
  table.keys[39] = LayoutKey{u"'", u"\"", true, false};
  table.deadMarks[39] = u"\u00b4";
  // Looked up by the text of the key that follows: the dead key and then "e" give U+00E9, and a
  // space gives the mark by itself.
  table.compositions[39] = {{u"a", u"\u00e1"}, {u"e", u"\u00e9"}, {u"i", u"\u00ed"}, {u"o", u"\u00f3"},
                            {u"u", u"\u00fa"}, {u"A", u"\u00c1"}, {u"E", u"\u00c9"}, {u"I", u"\u00cd"},
                            {u"O", u"\u00d3"}, {u"U", u"\u00da"}, {u" ", u"\u00b4"}};
  return table;
}

KeyLayoutTable russian() {
  // Keys not replaced below keep their U.S. entries, such as the digits and the keypad.
  // Punctuation keys that become letters here, such as 33 and 41, also gain the letter flag.
  KeyLayoutTable table = unitedStates();
  table.name = "Russian";
  const std::pair<std::uint16_t, char16_t> letters[] = {
      {0, u'ф'},  {1, u'ы'},  {2, u'в'},  {3, u'а'},  {4, u'р'},  {5, u'п'},  {6, u'я'},  {7, u'ч'},
      {8, u'с'},  {9, u'м'},  {11, u'и'}, {12, u'й'}, {13, u'ц'}, {14, u'у'}, {15, u'к'}, {16, u'н'},
      {17, u'е'}, {30, u'ъ'}, {31, u'щ'}, {32, u'г'}, {33, u'х'}, {34, u'ш'}, {35, u'з'}, {37, u'д'},
      {38, u'о'}, {39, u'э'}, {40, u'л'}, {41, u'ж'}, {43, u'б'}, {45, u'т'}, {46, u'ь'}, {47, u'ю'}};
  for (auto [code, character] : letters) {
    // The Cyrillic capitals of these letters are 32 below them.
    letter(table, code, std::u16string(1, character), std::u16string(1, static_cast<char16_t>(character - 32)));
  }
  key(table, 44, u".", u",");
  // Entered by hand because its capital does not follow the rule of 32: U+0451 and U+0401 are 80
  // apart.
  key(table, 50, u"ё", u"Ё");
  return table;
}

}  // namespace

const std::vector<KeyLayoutTable>& builtInKeyLayouts() {
  // Since the vector is neither changed nor destroyed, the pointers that builtInKeyLayout returns
  // stay valid until the process ends.
  static const auto* tables =  // NOLINT: never destroyed
      new std::vector<KeyLayoutTable>{unitedStates(), unitedStatesInternational(), russian()};
  return *tables;
}

const KeyLayoutTable* builtInKeyLayout(std::string_view name) {
  for (const auto& table : builtInKeyLayouts()) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

Foundation::Data keyLayoutData(std::string_view name) {
  std::string bytes(kLayoutDataPrefix);
  bytes += name;
  return Foundation::Data::fromString(bytes);
}

std::optional<std::string> keyLayoutName(std::span<const std::uint8_t> data) {
  std::string text(data.begin(), data.end());
  if (!text.starts_with(kLayoutDataPrefix)) return std::nullopt;
  // The rest is returned unchecked: it may be empty or name no built-in layout, for which
  // builtInKeyLayout returns null.
  return text.substr(kLayoutDataPrefix.size());
}

std::optional<std::u16string> translateKey(const KeyLayoutTable& table, std::uint16_t keyCode, std::uint16_t action,
                                           std::uint32_t modifierState, bool noDeadKeys, std::uint32_t& deadKeyState) {
  // Null is kept for codes out of range. A code in range that the table lacks gives empty text and
  // leaves a waiting dead key as it is.
  if (keyCode > 127) return std::nullopt;
  auto found = table.keys.find(keyCode);
  if (found == table.keys.end()) return std::u16string();
  const LayoutKey& layoutKey = found->second;
  auto markOf = [&table](std::uint16_t code) {
    auto mark = table.deadMarks.find(code);
    return mark == table.deadMarks.end() ? std::u16string() : mark->second;
  };
  constexpr std::uint16_t kDown = 0, kAutoKey = 2, kDisplay = 3;
  // Display answers what the key shows and leaves deadKeyState alone.
  if (action == kDisplay) return layoutKey.dead ? markOf(keyCode) : layoutKey.base;
  // Other actions, a key-up among them, must not touch the state, or releasing the dead key would
  // lose it before the next key comes.
  if (action != kDown && action != kAutoKey) return std::u16string();
  bool shift = (modifierState & 0x02) != 0;
  if (layoutKey.letter && (modifierState & 0x04) != 0) shift = true;
  const std::u16string& text = shift ? layoutKey.shifted : layoutKey.base;
  if (layoutKey.dead && !shift) {
    if (noDeadKeys) return markOf(keyCode);
    if (deadKeyState == 0) {
      // One is added so that key code 0 differs from "no dead key": key 39 is kept as 40 and read
      // back as 39 below.
      deadKeyState = 1U + keyCode;
      return std::u16string();
    }
  }
  if (deadKeyState != 0) {
    auto deadCode = static_cast<std::uint16_t>(deadKeyState - 1);
    // Cleared before the lookup, so the dead key is used up whether or not a composition is found.
    deadKeyState = 0;
    auto compositions = table.compositions.find(deadCode);
    if (compositions != table.compositions.end()) {
      auto composed = compositions->second.find(text);
      if (composed != compositions->second.end()) return composed->second;
    }
    std::u16string mark = markOf(deadCode);
    // With no composition both are typed: on the international table, key 39 and then "b" give the
    // mark and "b", and key 39 twice gives the mark twice.
    return mark + (layoutKey.dead && !shift ? markOf(keyCode) : text);
  }
  return text;
}

}  // namespace SimulatedDesktop
