/*
 * Checks the keyboard part of a seed and, separately, loads it into the world's input sources. The
 * check returns the first fault it meets, with its path inside the seed, or nothing when the seed
 * is usable. Both steps build descriptions through one conversion, so the check judges the same
 * filled-in values that are later added. Applying repeats none of the checks and relies on a seed
 * that has passed them.
 */
#include "SimulatedDesktop/WorldKeyboardSeed.hpp"

#include <set>

#include "Carbon/TISConstants.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldKeyLayouts.hpp"

namespace SimulatedDesktop {

namespace {

// An entry that sets none of the optional fields becomes an enabled, selectable keyboard layout
// that is not ASCII-capable.
InputSourceDescription descriptionOf(const SeedInputSource& seed) {
  InputSourceDescription description;
  description.identifier = seed.id;
  description.localizedName = seed.name;
  description.bundleIdentifier = seed.bundleIdentifier;
  description.inputModeIdentifier = seed.inputModeIdentifier;
  description.category = seed.category.value_or(std::string(Carbon::kTISCategoryKeyboardInputSource));
  description.type = seed.type.value_or(std::string(Carbon::kTISTypeKeyboardLayout));
  description.asciiCapable = seed.asciiCapable.value_or(false);
  description.enableCapable = seed.enableCapable.value_or(true);
  description.selectCapable = seed.selectCapable.value_or(true);
  description.enabled = seed.enabled.value_or(true);
  description.languages = seed.languages.value_or(std::vector<std::string>{});
  description.layout = seed.layout;
  description.iconURL = seed.iconURL;
  return description;
}

}  // namespace

std::optional<KeyboardSeedFault> keyboardSeedFault(const SeedKeyboard& keyboard) {
  std::set<std::string> identifiers;
  bool hasASCIILayout = false;
  for (std::size_t index = 0; index < keyboard.inputSources.size(); ++index) {
    const auto& source = keyboard.inputSources[index];
    std::string where = ".inputSources[" + std::to_string(index) + "]";
    if (source.id.empty()) return KeyboardSeedFault{where + ".id", "empty"};
    // The later entry is the one reported: ids "a", "b", "a" give ".inputSources[2].id".
    if (!identifiers.insert(source.id).second) return KeyboardSeedFault{where + ".id", "named twice"};
    if (source.layout && !builtInKeyLayout(*source.layout)) {
      return KeyboardSeedFault{where + ".layout", "no layout table has this name"};
    }
    auto description = descriptionOf(source);
    // Tests the filled-in description, not the raw seed: leaving out enabled still counts, while
    // leaving out asciiCapable or layout does not.
    if (description.enabled && description.asciiCapable && description.layout &&
        description.category == Carbon::kTISCategoryKeyboardInputSource) {
      hasASCIILayout = true;
    }
  }
  if (!hasASCIILayout) return KeyboardSeedFault{".inputSources", "no enabled ASCII-capable keyboard layout"};
  if (keyboard.selected) {
    const SeedInputSource* selected = nullptr;
    for (const auto& source : keyboard.inputSources) {
      if (source.id == *keyboard.selected) selected = &source;
    }
    if (!selected) return KeyboardSeedFault{".selected", "names no input source of the seed"};
    // These fallbacks repeat those of descriptionOf and must change together with them.
    if (!selected->enabled.value_or(true) || !selected->selectCapable.value_or(true)) {
      return KeyboardSeedFault{".selected", "an input source that cannot be selected"};
    }
  }
  // The range is what the cast to std::uint8_t in applyKeyboardSeed can hold; 256 would wrap to 0
  // there.
  if (keyboard.keyboardType && (*keyboard.keyboardType < 0 || *keyboard.keyboardType > 255)) {
    return KeyboardSeedFault{".keyboardType", "not between 0 and 255"};
  }
  return std::nullopt;
}

void applyKeyboardSeed(World& world, const SeedKeyboard& keyboard) {
  auto& sources = world.inputSources();
  for (const auto& source : keyboard.inputSources) sources.add(descriptionOf(source));
  // The selection names a source by its id, so it has to come after the loop that adds them.
  if (keyboard.selected) sources.setInputSource(*keyboard.selected);
  if (keyboard.keyboardType) sources.setKeyboardType(static_cast<std::uint8_t>(*keyboard.keyboardType));
}

}  // namespace SimulatedDesktop
