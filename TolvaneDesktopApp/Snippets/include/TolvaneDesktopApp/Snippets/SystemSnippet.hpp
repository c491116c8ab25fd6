#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"

namespace tolvane {

// One of the user's snippets kept by the backend, as the engine sees it: the
// backend's identifier and the typed text that triggers it. A plain value.
struct KeywordSnippet {
  std::string id;
  std::string keyword;
  bool operator==(const KeywordSnippet&) const = default;
};

// The typed side of one of the user's text replacements (its "replace"
// text) and whether it is switched on. The engine never expands these; their
// keywords only withhold the same keywords of the backend's snippets. A
// plain value.
struct SystemSnippet {
  std::string keyword;
  bool isEnabled = false;
  bool operator==(const SystemSnippet&) const = default;

  // Reads the user's text replacements afresh from
  // "NSUserDictionaryReplacementItems" of the global preferences, in stored
  // order. Throws "Nothing was received from the global persistent domain"
  // without the domain or the key, and "The global persistent domain object
  // couldn't be transformed into a array of snippets" when the value is not
  // an array of dictionaries. Entries without a Boolean "on" (0 and 1 count)
  // or a non-empty "replace" text are skipped. Never logs; any thread.
  static std::vector<SystemSnippet> readAll();
  // The same over a given persistent domain.
  static std::vector<SystemSnippet> read(const std::optional<CoreFoundation::PropertyList::Dictionary>& domain);
};

// The keywords the parser recognises: the non-empty keywords of `snippets`
// less those that text replacements keep (all of theirs, enabled or not,
// unless the configuration expands at once and supersedes them).
std::set<std::string> parserKeywords(const std::vector<KeywordSnippet>& snippets,
                                     const std::set<std::string>& systemKeywords,
                                     const SnippetActor::Configuration& configuration);

// The keywords of `snippets`, whether or not each is switched on.
std::set<std::string> keywordsOf(const std::vector<SystemSnippet>& snippets);

}  // namespace tolvane
