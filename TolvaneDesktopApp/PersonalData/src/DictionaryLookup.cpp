/*
 * Turns text into a term, its HTML definitions or a list of suggested words. The term comes from
 * the system's term range. Definitions are looked up for the trimmed word, then for the headword
 * read from its plain-text definition, with that plain text as the last resort. Ranges given to
 * the system services count UTF-16 units, so text goes through ICU to be measured or cut. A
 * function resolved by name may be absent, and the helpers turn that error into no value.
 */
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <map>
#include <set>
#include <utility>

#include "AppKit/NSSpellChecker.hpp"
#include "Dictionary+Text.hpp"
#include "TolvaneDesktopApp/PersonalData/DictionaryLookup.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::PersonalData {

namespace {

constexpr std::string_view kMiddleDot = "\u00B7";
// A suggestion's homograph number is looked for this far into its
// definition (in characters).
constexpr std::size_t kHomographWindow = 30;
// Guesses are asked for only when the term and the completions give this
// many words or fewer.
constexpr std::size_t kMostCandidatesForGuesses = 2;

icu::UnicodeString unicodeText(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string withoutMiddleDots(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t index = 0; index < text.size();) {
    // The dot takes two bytes in UTF-8, and that pair cannot occur inside another well-formed
    // character, so a scan by bytes does not cut one.
    if (text.substr(index, kMiddleDot.size()) == kMiddleDot) {
      index += kMiddleDot.size();
      continue;
    }
    result.push_back(text[index++]);
  }
  return result;
}

// Whether every scalar of the piece is a numeral (homograph numbers:
// "1", "²").
bool isNumeral(std::string_view piece) {
  auto text = unicodeText(piece);
  if (text.isEmpty()) return false;
  for (std::int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) {
    if (u_getIntPropertyValue(text.char32At(index), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
  }
  return true;
}

// Full case folding goes further than lowercasing: "STRASSE" equals "straße".
bool equalIgnoringCase(std::string_view text, std::string_view other) {
  return unicodeText(text).caseCompare(unicodeText(other), U_FOLD_CASE_DEFAULT) == 0;
}

// A record's headword, resolved afresh; none when the function is absent
// (such a record is never selected); the empty text when it has none.
std::optional<std::string> recordHeadword(const CoreServices::DCSRecordRef& record) {
  try {
    auto function = reinterpret_cast<CoreServices::DCSRecordGetHeadwordFunction>(
        WordDictionary::resolveFunction(CoreServices::kDCSRecordGetHeadword));
    return function(record).value_or("");
  } catch (const Foundation::NSError&) {
    return std::nullopt;
  }
}

// None when the function is absent, so the record is left out; the empty text when the record has
// no data, so it still counts as an entry.
std::optional<std::string> recordData(const CoreServices::DCSRecordRef& record) {
  try {
    auto function = reinterpret_cast<CoreServices::DCSRecordCopyDataFunction>(
        WordDictionary::resolveFunction(CoreServices::kDCSRecordCopyData));
    return function(record, 1).value_or("");
  } catch (const Foundation::NSError&) {
    return std::nullopt;
  }
}

}  // namespace

std::int64_t utf16Length(std::string_view text) { return unicodeText(text).length(); }

std::optional<std::string> utf16Substring(std::string_view text, Foundation::CFRange range) {
  auto whole = unicodeText(text);
  // The length is compared with what is left after the location, because adding the two first
  // could overflow.
  if (range.location < 0 || range.length < 0 || range.location > whole.length() ||
      range.length > whole.length() - range.location) {
    return std::nullopt;
  }
  auto start = static_cast<std::int32_t>(range.location);
  auto end = static_cast<std::int32_t>(range.location + range.length);
  // A cut between a lead and a trail surrogate is refused. For "a", an emoji of two units and "b",
  // the length is 4: location 1 with length 2 gives the emoji, while length 1 ends at 2, inside
  // the pair, and gives none.
  auto splits = [&whole](std::int32_t at) {
    return at > 0 && at < whole.length() && U16_IS_LEAD(whole.charAt(at - 1)) && U16_IS_TRAIL(whole.charAt(at));
  };
  if (splits(start) || splits(end)) return std::nullopt;
  std::string part;
  whole.tempSubStringBetween(start, end).toUTF8String(part);
  return part;
}

namespace DictionaryLookup {

std::optional<std::string> termRange(std::string_view text) {
  Foundation::CFRange range;
  try {
    range = catchingNSException([text] { return CoreServices::DCSGetTermRangeInString(nullptr, text, 0); });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A negative location means that nothing was found, and an empty range is no term either.
  if (range.location < 0 || range.length <= 0) return std::nullopt;
  return utf16Substring(text, range);
}

// Without a term the whole trimmed text is the answer, so the result is empty only for blank
// input.
std::string extractTerm(std::string_view text) {
  auto trimmed = trimmingWhitespacesAndNewlines(text);
  if (trimmed.empty()) return "";
  return termRange(trimmed).value_or(std::string(trimmed));
}

std::optional<std::string> textDefinition(std::string_view word) {
  // The range must cover the word in UTF-16 units; a byte count would run past the end of a word
  // that is not ASCII.
  return CoreServices::DCSCopyTextDefinition(nullptr, word, Foundation::CFRange{0, utf16Length(word)});
}

// Reads the headword from the part before the first " | ". That part may hold the word twice,
// plain and then with middle dots: "hello hel·lo | ..." gives "hello". Without the bar, or with
// nothing before it, there is none; a part without a dot is returned trimmed.
std::optional<std::string> headword(std::string_view textDefinition) {
  auto bar = textDefinition.find(" | ");
  if (bar == std::string_view::npos) return std::nullopt;
  auto trimmed = trimmingWhitespacesAndNewlines(textDefinition.substr(0, bar));
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.find(kMiddleDot) == std::string_view::npos) return std::string(trimmed);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= trimmed.size();) {
    auto space = trimmed.find(' ', start);
    // The last piece has no space after it, so the end of the text takes its place; start then
    // passes size() and the loop ends.
    if (space == std::string_view::npos) space = trimmed.size();
    auto piece = trimmed.substr(start, space - start);
    // Numerals are dropped before the halves are compared, so "hello 1 hel·lo" has the two pieces
    // "hello" and "hel·lo".
    if (!piece.empty() && !isNumeral(piece)) pieces.push_back(piece);
    start = space + 1;
  }
  auto count = pieces.size();
  // An odd count cannot be a word and its repeat: "hel·lo" alone gives "hello".
  if (count % 2 == 1) return withoutMiddleDots(trimmed);
  for (std::size_t index = 0; index < count / 2; ++index) {
    // Each piece of the first half must equal its partner without dots: in "apple pie ap·ple pie",
    // "apple" meets "ap·ple" and "pie" meets "pie". At the first mismatch the whole part is
    // returned, without its dots.
    if (pieces[index] != withoutMiddleDots(pieces[count / 2 + index])) return withoutMiddleDots(trimmed);
  }
  std::string joined;
  for (std::size_t index = 0; index < count / 2; ++index) {
    if (index > 0) joined.push_back(' ');
    joined.append(pieces[index]);
  }
  return joined;
}

// Keeps the first spelling of each word and the order, so that definitions tries the given word
// before the headword.
std::vector<std::string> uniqueCaseInsensitive(const std::vector<std::string>& texts) {
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (const auto& text : texts) {
    if (seen.insert(lowercased(text)).second) unique.push_back(text);
  }
  return unique;
}

// Gives one definition for each short name with data, in the order of the dictionaries. Records
// from dictionaries that share a short name are joined under it, and a dictionary whose search
// function is absent is passed over.
std::vector<DictionaryDefinition> htmlDefinitions(std::string_view candidate,
                                                  const std::vector<WordDictionary>& dictionaries) {
  std::map<std::string, std::vector<std::string>> entries;
  for (const auto& dictionary : dictionaries) {
    std::vector<CoreServices::DCSRecordRef> records;
    try {
      records = dictionary.records(candidate);
    } catch (const Foundation::NSError&) {
      continue;
    }
    // These point into records, which must stay unchanged until the data has been copied below.
    std::vector<const CoreServices::DCSRecordRef*> selected;
    for (const auto& record : records) {
      auto head = recordHeadword(record);
      if (head && isEqual(*head, candidate)) selected.push_back(&record);
    }
    // Case is ignored only when no headword matches as written, so "Polish" does not bring in
    // "polish" while it has a record of its own.
    if (selected.empty()) {
      for (const auto& record : records) {
        auto head = recordHeadword(record);
        if (head && equalIgnoringCase(*head, candidate)) selected.push_back(&record);
      }
    }
    for (const auto* record : selected) {
      auto data = recordData(*record);
      if (data) entries[dictionary.shortName].push_back(std::move(*data));
    }
  }
  std::vector<DictionaryDefinition> result;
  std::set<std::string> used;
  for (const auto& dictionary : dictionaries) {
    auto found = entries.find(dictionary.shortName);
    // The first dictionary with a short name writes the joined entry; used keeps a later one from
    // repeating it.
    if (found == entries.end() || !used.insert(dictionary.shortName).second) continue;
    std::string joined;
    for (std::size_t index = 0; index < found->second.size(); ++index) {
      if (index > 0) joined.append("<hr />");
      joined.append(found->second[index]);
    }
    result.push_back(DictionaryDefinition{dictionary.shortName, std::move(joined)});
  }
  return result;
}

std::vector<DictionaryDefinition> fallbackDefinition(std::string_view word) {
  auto definition = textDefinition(word);
  if (!definition) return {};
  return {DictionaryDefinition{"Dictionary", "<article class=\"tolvane-definition-fallback\">\n<p>" +
                                                 escapeHTML(*definition) + "</p>\n</article>"}};
}

// Stops at the first candidate that has a definition. If "ran" has no record but its plain-text
// definition starts with "run | ", then "run" is looked up second.
std::vector<DictionaryDefinition> definitions(std::string_view word, const std::vector<WordDictionary>& dictionaries) {
  std::string trimmed(trimmingWhitespacesAndNewlines(word));
  if (trimmed.empty()) return {};
  std::vector<std::string> candidates{trimmed};
  if (auto definition = textDefinition(trimmed)) {
    if (auto head = headword(*definition)) candidates.push_back(std::move(*head));
  }
  for (const auto& candidate : uniqueCaseInsensitive(candidates)) {
    auto found = htmlDefinitions(candidate, dictionaries);
    if (!found.empty()) return found;
  }
  return fallbackDefinition(trimmed);
}

std::string escapeHTML(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Each character is replaced in a single pass, so the "&" of an inserted "&lt;" is not escaped
  // again.
  for (auto character : characters(text)) {
    if (character == "&") {
      escaped.append("&amp;");
    } else if (character == "<") {
      escaped.append("&lt;");
    } else if (character == ">") {
      escaped.append("&gt;");
    } else if (character == "\"") {
      escaped.append("&quot;");
    } else if (character == "'") {
      escaped.append("&#39;");
    } else if (character == "\n") {
      escaped.append("<br />");
    } else {
      escaped.append(character);
    }
  }
  return escaped;
}

// Only the first space decides, and only within the window: "lead1 lead | ..." becomes "lead lead
// | ...", while "lead2 lead | ..." and "lead 1 | ..." stay as they are.
std::string removingHomographOne(std::string_view definition) {
  // Splits at most 30 * 64 = 1920 bytes, so a long definition is not walked to its end.
  auto all = characters(definition.substr(0, std::min(definition.size(), kHomographWindow * 64)));
  auto window = std::min(all.size(), kHomographWindow);
  for (std::size_t index = 0; index < window; ++index) {
    if (all[index] != " ") continue;
    if (index == 0 || all[index - 1] != "1") return std::string(definition);
    // The characters are views into definition, so the pointer difference is the byte offset of
    // the "1".
    auto one = static_cast<std::size_t>(all[index - 1].data() - definition.data());
    std::string result(definition);
    result.erase(one, 1);
    return result;
  }
  return std::string(definition);
}

// Gathers the term, then completions, then guesses if few words were found, and replies in that
// order with those that have a definition. taken holds lowercased words from all three sources, so
// a word is listed once whatever its case.
std::vector<DictionaryWordRecord> suggestions(std::string_view text, std::int64_t limit) {
  if (text.empty()) return {};
  std::set<std::string> taken;
  std::vector<std::string> candidates;
  std::vector<std::string> guesses;
  if (auto term = termRange(text); term && !term->empty()) {
    taken.insert(lowercased(*term));
    candidates.push_back(std::move(*term));
  }
  // Counts gathered words before those without a definition drop out, so a reply can be shorter
  // than the limit. With limit 8, a term and one completion leave room for 6 guesses.
  auto reached = [limit](std::size_t count) { return static_cast<std::int64_t>(count) >= limit; };
  Foundation::CFRange whole{0, utf16Length(text)};
  auto& checker = AppKit::NSSpellChecker::sharedSpellChecker();
  std::string possessive = std::string(text) + "'s";
  for (auto& completion :
       checker.completionsForPartialWordRange(whole, text, std::nullopt, 0).value_or(std::vector<std::string>{})) {
    // For "cat" the completion "cat's" is dropped. The insertion is tested last, so a word skipped
    // by the other tests is not marked as taken.
    if (completion.empty() || completion == possessive || !taken.insert(lowercased(completion)).second) continue;
    candidates.push_back(std::move(completion));
    if (reached(candidates.size())) break;
  }
  if (candidates.size() <= kMostCandidatesForGuesses) {
    for (auto& guess : checker.guessesForWordRange(whole, text, std::nullopt, 0).value_or(std::vector<std::string>{})) {
      if (guess.empty() || !taken.insert(lowercased(guess)).second) continue;
      guesses.push_back(std::move(guess));
      if (reached(candidates.size() + guesses.size())) break;
    }
  }
  std::vector<DictionaryWordRecord> reply;
  std::set<std::string> replied;
  auto add = [&](const std::string& word, bool isGuess) {
    if (word.empty()) return;
    auto definition = textDefinition(word);
    if (!definition || !replied.insert(lowercased(word)).second) return;
    reply.push_back(DictionaryWordRecord{word, removingHomographOne(*definition), isGuess});
  };
  for (const auto& word : candidates) add(word, false);
  for (const auto& word : guesses) add(word, true);
  return reply;
}

}  // namespace DictionaryLookup

}  // namespace tolvane::PersonalData
