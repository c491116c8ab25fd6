#pragma once

// The system's dictionaries and the spell checker's word list: what
// Dictionary Services and the spell checker answer from, with their request
// of the world (see `WorldRequest.hpp`). Seeded only; nothing changes them.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

class World;

// One entry: its headword, its HTML, its plain-text definition (the form
// "head·word | pronunciation | sense") and the inflected forms that find it
// ("running" for "run").
struct DictionaryEntryRecord {
  std::string headword;
  std::string html;
  std::string text;
  std::optional<std::vector<std::string>> forms;
  bool operator==(const DictionaryEntryRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(DictionaryEntryRecord, (), (headword, html, text, forms))

// One enabled dictionary ("dictionaries"), in the system's order; a name
// or short name left out is one the platform does not give.
struct DictionaryRecord {
  std::optional<std::string> name;
  std::optional<std::string> shortName;
  std::vector<DictionaryEntryRecord> entries;
  bool operator==(const DictionaryRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(DictionaryRecord, (), (name, shortName, entries))

struct DictionariesReading {
  std::vector<DictionaryRecord> dictionaries;
  // The spell checker's words ("spellingWords"), in its order.
  std::vector<std::string> spellingWords;
  bool operator==(const DictionariesReading&) const = default;
};
BOOST_DESCRIBE_STRUCT(DictionariesReading, (), (dictionaries, spellingWords))

// The world's dictionaries. Part of the `World`, on its queue (checked);
// reached through `World::dictionaries`, made at first use empty.
class WorldDictionaries {
 public:
  explicit WorldDictionaries(World& world) : world_(world) {}
  WorldDictionaries(const WorldDictionaries&) = delete;
  WorldDictionaries& operator=(const WorldDictionaries&) = delete;

  void addDictionary(DictionaryRecord dictionary);
  void setSpellingWords(std::vector<std::string> words);
  const DictionariesReading& read() const;

 private:
  void checkOnQueue() const;

  World& world_;
  DictionariesReading reading_;
};

// What is wrong with the seed's dictionaries or words: the field from the
// seed's top ("dictionaries[0].entries[1].headword") and why (an empty
// headword, inflected form or word).
struct DictionariesSeedFault {
  std::string where;
  std::string what;
};
std::optional<DictionariesSeedFault> dictionariesSeedFault(const std::vector<DictionaryRecord>& dictionaries,
                                                           const std::vector<std::string>& spellingWords);
// Applies them (checked first); on the world's queue.
void applyDictionariesSeed(World& world, const std::optional<std::vector<DictionaryRecord>>& dictionaries,
                           const std::optional<std::vector<std::string>>& spellingWords);

// --- The request ----------------------------------------------------------------

struct ReadDictionaries {
  static constexpr std::string_view kName = "readDictionaries";
  using Reply = DictionariesReading;
  pid_t pid = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ReadDictionaries, (), (pid))

void addDictionaryRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
