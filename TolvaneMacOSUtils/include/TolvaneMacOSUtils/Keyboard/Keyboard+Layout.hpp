#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/describe/class.hpp>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

namespace tolvane {

// The label of one key code: a fixed English name for a named key, else
// the text a layout types, with the fallback layout's text beside it when
// the two layouts differ.
struct KeyName {
  std::string equivalent;
  // The fallback layout's text for the key; only when the layouts differ.
  std::optional<std::string> fallbackASCII;
  bool operator==(const KeyName&) const = default;
};

// Returns the fixed name of a named key (36 "Enter", 53 "Escape", the
// function, arrow and keypad keys; 53 codes in all), or nothing.
std::optional<std::string_view> namedKeyName(std::uint16_t keyCode);

// Returns the label of `keyCode` in `keyboard` with `fallback` for what it
// leaves empty: a named key's fixed name; for two models of the same
// keyboard (identifier, bundle identifier and name) its text or the empty
// text; otherwise the keyboard's text, else the fallback's, else the empty
// text, with the fallback's own text as `fallbackASCII`. Any thread: the
// models are immutable.
KeyName keyName(std::uint16_t keyCode, const Keyboard& keyboard, const Keyboard& fallback);

// One keyboard layout as the pages see it: every key code the layout maps
// with its label, and the key codes of every label. Encoded only.
struct Keyboard::Layout {
  struct Selection;

  // The keyboard's bundle identifier, "-" and its identifier.
  std::string id;
  std::string localizedName;
  // Key code in decimal ("0", "36") to label.
  std::map<std::string, std::string> scanCodeToEquivalent;
  // Label to its key codes, ascending; keys without text share "".
  std::map<std::string, std::vector<std::uint16_t>> equivalentToScanCodes;

  Layout() = default;
  // Labels every key code `keyboard` maps with `keyName`, `fallback`
  // filling what `keyboard` leaves empty.
  Layout(const Keyboard& keyboard, const Keyboard& fallback);
  // A layout of labels already chosen, (key code, label) in the order
  // given; each label lists its key codes in that order;
  // a key code given again is skipped.
  Layout(std::string id, std::string localizedName, const std::vector<std::pair<std::uint16_t, std::string>>& labels);

  bool operator==(const Layout&) const = default;
};

// The selected layout and, when it is another keyboard, the ASCII-capable
// one the shortcuts fall back on: the input of
// "general.updateKeyboardLayoutSelection". Encoded only; an absent
// ASCII-capable layout leaves its key out.
struct Keyboard::Layout::Selection {
  Layout selectedLayout;
  std::optional<Layout> asciiCapableLayout;

  // The selection of two keyboards: the selected one with the ASCII one as
  // its fallback, and the ASCII one on its own when the two differ.
  static Selection make(const Keyboard& selected, const Keyboard& ascii);
  // The selection of the system's keyboard pair now (main actor).
  static Selection current();

  bool operator==(const Selection&) const = default;
};

BOOST_DESCRIBE_STRUCT(Keyboard::Layout, (), (id, localizedName, scanCodeToEquivalent, equivalentToScanCodes))
BOOST_DESCRIBE_STRUCT(Keyboard::Layout::Selection, (), (selectedLayout, asciiCapableLayout))

constexpr TypeNameDeclaration codingTypeName(Tag<Keyboard::Layout>) { return {"TolvaneMacOSUtils", "Keyboard.Layout"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<Keyboard::Layout::Selection>) {
  return {"TolvaneMacOSUtils", "Keyboard.Layout.Selection"};
}

}  // namespace tolvane
