#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace SimulatedDesktop {

class World;

// One input source of a seed (`InputSourceDescription`'s fields).
struct SeedInputSource {
  std::string id;
  std::string name;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> inputModeIdentifier;
  // The platform's texts; a keyboard category and a keyboard layout when absent.
  std::optional<std::string> category;
  std::optional<std::string> type;
  std::optional<bool> asciiCapable;
  std::optional<bool> enableCapable;
  std::optional<bool> selectCapable;
  std::optional<bool> enabled;
  std::optional<std::vector<std::string>> languages;
  // A layout table: "U.S.", "U.S. International" or "Russian".
  std::optional<std::string> layout;
  std::optional<std::string> iconURL;
};
BOOST_DESCRIBE_STRUCT(SeedInputSource, (),
                      (id, name, bundleIdentifier, inputModeIdentifier, category, type, asciiCapable, enableCapable,
                       selectCapable, enabled, languages, layout, iconURL))

// A seed's keyboard: its input sources, the selected one (the first
// enabled keyboard source when absent) and the physical keyboard type (0
// to 255; 40 when absent).
struct SeedKeyboard {
  std::vector<SeedInputSource> inputSources;
  std::optional<std::string> selected;
  std::optional<std::int64_t> keyboardType;
};
BOOST_DESCRIBE_STRUCT(SeedKeyboard, (), (inputSources, selected, keyboardType))

constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedInputSource>) {
  return {"SimulatedDesktop", "SeedInputSource"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedKeyboard>) {
  return {"SimulatedDesktop", "SeedKeyboard"};
}

// What is wrong with a seed's keyboard: the faulty field below "keyboard"
// (".inputSources[1].layout") and what, or nothing. A keyboard needs an
// enabled ASCII-capable keyboard layout; identifiers are unique and not
// empty; layouts name a table; the selected source exists, is enabled and
// can be selected.
struct KeyboardSeedFault {
  std::string where;
  std::string what;
};
std::optional<KeyboardSeedFault> keyboardSeedFault(const SeedKeyboard& keyboard);

// Gives a world without input sources the seed's keyboard (checked
// first); on the world's queue.
void applyKeyboardSeed(World& world, const SeedKeyboard& keyboard);

}  // namespace SimulatedDesktop
