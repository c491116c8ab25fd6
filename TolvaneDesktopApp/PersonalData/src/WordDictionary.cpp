/*
 * Wraps the Dictionary Services functions that are looked up by name at run time. resolveFunction
 * is the single way to them and throws when one is absent; the callers decide whether that means
 * an empty list, a substitute name or an error passed on. The list of active dictionaries is built
 * once for the process and then shared by all readers.
 */
#include <atomic>
#include <utility>

#include "Dictionary+Text.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/SymbolSource.hpp"
#include "TolvaneDesktopApp/PersonalData/DictionaryLookup.hpp"

namespace tolvane::PersonalData {

namespace {

constexpr std::string_view kPrivateApiDomain = "dictionary.privateapi";

std::atomic<std::size_t>& activeDictionaryBuilds() {
  static std::atomic<std::size_t> builds{0};
  return builds;
}

// Function must match the real signature of the named symbol, because the cast checks nothing.
template <class Function>
Function resolved(std::string_view name) {
  return reinterpret_cast<Function>(WordDictionary::resolveFunction(name));
}

}  // namespace

// Code 1 means that there is no symbol source at all, code 2 that the source lacks this name. The
// result is not null.
void* WordDictionary::resolveFunction(std::string_view name) {
  auto source = Foundation::symbolSource();
  if (!source) throw Foundation::NSError(std::string(kPrivateApiDomain), 1);
  void* function = source->function(name);
  if (!function) throw Foundation::NSError(std::string(kPrivateApiDomain), 2);
  return function;
}

std::vector<WordDictionary> WordDictionary::buildActiveDictionaries() {
  std::vector<CoreServices::DCSDictionaryRef> references;
  try {
    references = resolved<CoreServices::DCSGetActiveDictionariesFunction>(CoreServices::kDCSGetActiveDictionaries)();
  } catch (const Foundation::NSError&) {
    // An absent function gives an empty list, which activeDictionaries then keeps for the life of
    // the process.
    return {};
  }
  std::vector<WordDictionary> dictionaries;
  dictionaries.reserve(references.size());
  for (auto& reference : references) {
    // The reference is moved into the entry first, so the calls below must use
    // dictionary.dictionary and not reference.
    WordDictionary dictionary{std::move(reference), "", ""};
    try {
      dictionary.name = resolved<CoreServices::DCSDictionaryGetNameFunction>(CoreServices::kDCSDictionaryGetName)(
                            dictionary.dictionary)
                            .value_or("");
    } catch (const Foundation::NSError&) {
      dictionary.name.clear();
    }
    try {
      dictionary.shortName = resolved<CoreServices::DCSDictionaryGetNameFunction>(
                                 CoreServices::kDCSDictionaryGetShortName)(dictionary.dictionary)
                                 .value_or("");
    } catch (const Foundation::NSError&) {
      // The full name stands in only when the short-name function is absent; a dictionary that
      // merely has no short name keeps the empty text. The name must therefore be read first.
      dictionary.shortName = dictionary.name;
    }
    dictionaries.push_back(std::move(dictionary));
  }
  return dictionaries;
}

const std::vector<WordDictionary>& WordDictionary::activeDictionaries() {
  // The function-local static is the one-time guard: concurrent first users
  // wait for the build. Never destroyed: a pool thread may read it at exit.
  static Foundation::NoDestructor<std::vector<WordDictionary>> dictionaries([] {
    activeDictionaryBuilds().fetch_add(1);
    return buildActiveDictionaries();
  }());
  return *dictionaries;
}

std::size_t WordDictionary::activeDictionaryBuildsForTesting() { return activeDictionaryBuilds().load(); }

// Passes the error of an absent function on to the caller, whereas a search without a result gives
// an empty list.
std::vector<CoreServices::DCSRecordRef> WordDictionary::records(std::string_view text) const {
  auto search =
      resolved<CoreServices::DCSCopyRecordsForSearchStringFunction>(CoreServices::kDCSCopyRecordsForSearchString);
  // The range covers the whole text and is counted in UTF-16 units, not bytes.
  auto found = search(dictionary, text, Foundation::CFRange{0, utf16Length(text)});
  if (!found) return {};
  return std::move(*found);
}

}  // namespace tolvane::PersonalData
