#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreServices/DictionaryServices.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The system dictionaries for the pages: the term at the start of a text,
// a word's entries as HTML (one block per dictionary) and suggestions for
// a partly typed word. Dictionary Services' two public calls are linked;
// its six private ones are looked up by name on every use, so a system
// without them answers with less, never with an error. The words looked up
// are the user's: no record carries them.
namespace tolvane::PersonalData {

// One enabled dictionary: the platform's reference, its full name (or the
// empty text) and the short name replies show and entries are grouped by.
struct WordDictionary {
  CoreServices::DCSDictionaryRef dictionary;
  std::string name;
  std::string shortName;

  // The enabled dictionaries in the system's order: built once, on first
  // use, under a one-time guard (concurrent first users wait), and kept for
  // the process's life; the empty list for good when it cannot be built.
  static const std::vector<WordDictionary>& activeDictionaries();
  // The list as it is built each time: the active dictionaries' names
  // (no name: the empty text; no short name: the name).
  static std::vector<WordDictionary> buildActiveDictionaries();
  // How many times the once-built list was built (tests).
  static std::size_t activeDictionaryBuildsForTesting();

  // The private function `name` from the process's global symbol scope,
  // resolved afresh on every call. Throws an NSError of domain
  // "dictionary.privateapi", without user info: code 1 when the scope
  // cannot be opened, 2 when the name is not found.
  static void* resolveFunction(std::string_view name);
  // The records of this dictionary for `text`; the resolution error is
  // thrown; no result is the empty list.
  std::vector<CoreServices::DCSRecordRef> records(std::string_view text) const;
};

struct DictionaryDefinition {
  std::string dictionaryName;
  std::string htmlContent;
  bool operator==(const DictionaryDefinition&) const = default;
};
BOOST_DESCRIBE_STRUCT(DictionaryDefinition, (), (dictionaryName, htmlContent))

struct DictionaryWordRecord {
  std::string word;
  std::string definition;
  bool isGuess = false;
  bool operator==(const DictionaryWordRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(DictionaryWordRecord, (), (word, definition, isGuess))

// The look-ups; synchronous and non-throwing. Ranges count UTF-16 units.
namespace DictionaryLookup {

// The term at the start of `text`, or none (also when the call raised).
std::optional<std::string> termRange(std::string_view text);
// The term at the start of the trimmed text, else the trimmed text; the
// empty text for a text of white space and line breaks.
std::string extractTerm(std::string_view text);
// The default dictionaries' plain-text definition of the whole word.
std::optional<std::string> textDefinition(std::string_view word);
// The headword before " | " of a plain-text definition, syllable dots and
// a repeated dotted spelling removed; none without one.
std::optional<std::string> headword(std::string_view textDefinition);
// Each text whose lower-cased form is new, in order.
std::vector<std::string> uniqueCaseInsensitive(const std::vector<std::string>& texts);
// The entries of `candidate` in `dictionaries`: one block per short name,
// at the first dictionary with it, entries joined with "<hr />"; exact
// headwords preferred, per dictionary, over ones equal ignoring case.
std::vector<DictionaryDefinition> htmlDefinitions(std::string_view candidate,
                                                  const std::vector<WordDictionary>& dictionaries);
// One "Dictionary" block of the escaped plain-text definition; none
// without a definition.
std::vector<DictionaryDefinition> fallbackDefinition(std::string_view word);
// The reply of "dictionary.getHtmlDefinitions", over `dictionaries`.
std::vector<DictionaryDefinition> definitions(std::string_view word, const std::vector<WordDictionary>& dictionaries);
// & < > " ' escaped and line feeds as "<br />", by whole characters (a
// carriage return and line feed is one character, copied).
std::string escapeHTML(std::string_view text);
// The definition without a "1" just before the first space within its
// first 30 characters (a homograph number).
std::string removingHomographOne(std::string_view definition);
// The reply of "dictionary.getSuggestions".
std::vector<DictionaryWordRecord> suggestions(std::string_view text, std::int64_t limit);

}  // namespace DictionaryLookup

struct DictionaryExtractTermHandler {
  struct Input {
    std::string text;
  };
  using Output = std::string;
  static constexpr std::string_view method = "dictionary.extractTerm";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(DictionaryExtractTermHandler::Input, (), (text))

struct DictionaryGetHtmlDefinitionsHandler {
  struct Input {
    std::string word;
  };
  using Output = std::vector<DictionaryDefinition>;
  static constexpr std::string_view method = "dictionary.getHtmlDefinitions";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(DictionaryGetHtmlDefinitionsHandler::Input, (), (word))

struct DictionaryGetSuggestionsHandler {
  struct Input {
    std::string text;
    std::optional<std::int64_t> limit;
  };
  using Output = std::vector<DictionaryWordRecord>;
  static constexpr std::string_view method = "dictionary.getSuggestions";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(DictionaryGetSuggestionsHandler::Input, (), (text, limit))

// Puts the three handlers into their slots.
RequestHandlerSlots& replaceDictionaryHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::PersonalData
