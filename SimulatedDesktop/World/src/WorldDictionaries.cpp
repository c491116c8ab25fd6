/*
 * Holds the world's dictionaries and spelling words and hands them out whole to a read request.
 * The store is made on first use and checks the world's queue on each access. A seed takes two
 * steps: dictionariesSeedFault looks for the first bad value, and applyDictionariesSeed then
 * stores the lists without checking them, so the check has to come first.
 */
#include "SimulatedDesktop/WorldDictionaries.hpp"

#include <memory>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

WorldDictionaries& World::dictionaries() {
  checkOnQueue();
  if (!dictionaries_) dictionaries_ = std::make_unique<WorldDictionaries>(*this);
  return *dictionaries_;
}

void WorldDictionaries::checkOnQueue() const { World::Access(world_).checkOnQueue(); }

void WorldDictionaries::addDictionary(DictionaryRecord dictionary) {
  checkOnQueue();
  reading_.dictionaries.push_back(std::move(dictionary));
}

// Replaces the whole list, while addDictionary appends: applying a seed twice doubles the
// dictionaries but not the words.
void WorldDictionaries::setSpellingWords(std::vector<std::string> words) {
  checkOnQueue();
  reading_.spellingWords = std::move(words);
}

const DictionariesReading& WorldDictionaries::read() const {
  checkOnQueue();
  return reading_;
}

// Stops at the first fault, dictionaries before words. An empty headword in the third entry of the
// first dictionary gives "dictionaries[0].entries[2].headword" and "empty".
std::optional<DictionariesSeedFault> dictionariesSeedFault(const std::vector<DictionaryRecord>& dictionaries,
                                                           const std::vector<std::string>& spellingWords) {
  for (std::size_t index = 0; index < dictionaries.size(); ++index) {
    const auto& entries = dictionaries[index].entries;
    for (std::size_t entry = 0; entry < entries.size(); ++entry) {
      std::string where = "dictionaries[" + std::to_string(index) + "].entries[" + std::to_string(entry) + "]";
      if (entries[entry].headword.empty()) return DictionariesSeedFault{where + ".headword", "empty"};
      // Missing forms count as an empty list and are no fault; only a form that is present and
      // empty is.
      for (const auto& form : entries[entry].forms.value_or(std::vector<std::string>{})) {
        if (form.empty()) return DictionariesSeedFault{where + ".forms", "an empty form"};
      }
    }
  }
  for (std::size_t index = 0; index < spellingWords.size(); ++index) {
    if (spellingWords[index].empty())
      return DictionariesSeedFault{"spellingWords[" + std::to_string(index) + "]", "empty"};
  }
  return std::nullopt;
}

void applyDictionariesSeed(World& world, const std::optional<std::vector<DictionaryRecord>>& dictionaries,
                           const std::optional<std::vector<std::string>>& spellingWords) {
  auto& part = world.dictionaries();
  for (const auto& dictionary : dictionaries.value_or(std::vector<DictionaryRecord>{})) part.addDictionary(dictionary);
  // A missing list leaves the present words alone, while an empty one clears them.
  if (spellingWords) part.setSpellingWords(*spellingWords);
}

ReadDictionaries::Reply ReadDictionaries::handle(World& world) const { return world.dictionaries().read(); }

void addDictionaryRequests(WorldRequestTable& table) { table.add<ReadDictionaries>(); }

}  // namespace SimulatedDesktop
