#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"

namespace SimulatedDesktop {

// One key of a layout table: what it types alone and with shift (an empty
// text: nothing), and whether it is a dead key (`deadMark` is then what it
// shows).
struct LayoutKey {
  std::u16string base;
  std::u16string shifted;
  bool dead = false;
  // Caps lock types it shifted.
  bool letter = false;
};

// A keyboard layout the world knows by name: its keys by virtual key code,
// and for its dead keys what each following key makes (the following key's
// text → the composed text). A following key without an entry types the
// mark, then its own text.
struct KeyLayoutTable {
  std::string name;
  std::map<std::uint16_t, LayoutKey> keys;
  // Dead key code → (text of the following key → composed text).
  std::map<std::uint16_t, std::map<std::u16string, std::u16string>> compositions;
  // What each dead key shows alone.
  std::map<std::uint16_t, std::u16string> deadMarks;
};

// The tables the world has: "U.S.", "U.S. International" (a dead acute on
// the quote key, 39) and "Russian" (Cyrillic letters). Made once.
const std::vector<KeyLayoutTable>& builtInKeyLayouts();
const KeyLayoutTable* builtInKeyLayout(std::string_view name);

// A source's layout data: bytes that name the table ("tolvane.keylayout:"
// and the name), and the name they carry (nothing for other bytes).
Foundation::Data keyLayoutData(std::string_view name);
std::optional<std::string> keyLayoutName(std::span<const std::uint8_t> data);

// Translates one key of `table` as the key translator does: the action
// (down 0, up 1, auto-key 2, display 3), the modifier state (command 0x01,
// shift 0x02, caps lock 0x04, option 0x08, control 0x10), dead-key
// processing unless `noDeadKeys`, the dead-key state in and out (0: none,
// else 1 + the dead key's code). Returns the text; nothing for an unknown
// key code (above 127).
std::optional<std::u16string> translateKey(const KeyLayoutTable& table, std::uint16_t keyCode, std::uint16_t action,
                                           std::uint32_t modifierState, bool noDeadKeys, std::uint32_t& deadKeyState);

}  // namespace SimulatedDesktop
