/*
 * Answers dictionary look-ups from the world's dictionaries along two routes. The service methods
 * read the dictionaries afresh through their own link once their arguments pass the range checks.
 * The plain functions carry no context, so they find their world in one shared atomic target,
 * which installation fills before it registers their names. They chain by handles: a dictionary
 * handle yields record handles, and a record yields its headword or data, with no world query
 * after the one that listed the dictionaries. Ranges count UTF-16 units of the ICU text, not UTF-8
 * bytes.
 */
#include "SimulatedDesktop/SimulatedDictionaryServices.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <atomic>
#include <utility>
#include <vector>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/SymbolSource.hpp"
#include "SimulatedDesktop/WorldDictionaries.hpp"

namespace SimulatedDesktop {

namespace {

// Published as one immutable object, so a reader never pairs the link of one installation with the
// process of another.
struct DictionaryTarget {
  std::shared_ptr<WorldLink> link;
  pid_t self = 0;
};

// The world the private functions answer from. Never destroyed: a pool
// thread may call one while the process exits.
std::atomic<std::shared_ptr<const DictionaryTarget>>& dictionaryTarget() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const DictionaryTarget>>> target;
  return *target;
}

// Holds the dictionary as it was read, so a handle keeps answering from the same entries even if
// the world changes later.
class SimulatedDictionary final : public CoreServices::DCSDictionary {
 public:
  SimulatedDictionary(std::size_t index, DictionaryRecord record) : index(index), record(std::move(record)) {}
  std::size_t index;
  DictionaryRecord record;
};

class SimulatedRecord final : public CoreServices::DCSRecord {
 public:
  explicit SimulatedRecord(DictionaryEntryRecord entry) : entry(std::move(entry)) {}
  DictionaryEntryRecord entry;
};

// Offsets count in the result's units: an accented letter of two UTF-8 bytes is one unit, an emoji
// of four bytes is two.
icu::UnicodeString unicodeText(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Compares by full case folding, so texts of different lengths can be equal: "Straße" equals
// "STRASSE".
bool equalIgnoringCase(const icu::UnicodeString& text, std::string_view other) {
  return text.caseCompare(unicodeText(other), U_FOLD_CASE_DEFAULT) == 0;
}

DictionariesReading readDictionaries(const WorldLink& link, pid_t self) { return link.query(ReadDictionaries{self}); }

std::vector<CoreServices::DCSDictionaryRef> simulatedGetActiveDictionaries() {
  // The loaded pointer shares ownership, so the link outlives this query even if another
  // installation replaces the target meanwhile.
  auto target = dictionaryTarget().load();
  if (!target) return {};
  auto reading = readDictionaries(*target->link, target->self);
  std::vector<CoreServices::DCSDictionaryRef> dictionaries;
  dictionaries.reserve(reading.dictionaries.size());
  for (std::size_t index = 0; index < reading.dictionaries.size(); ++index) {
    dictionaries.push_back(std::make_shared<const SimulatedDictionary>(index, std::move(reading.dictionaries[index])));
  }
  return dictionaries;
}

// Gives null for an empty handle or one of another class, which the callers turn into an empty
// answer.
const SimulatedDictionary* simulated(const CoreServices::DCSDictionaryRef& dictionary) {
  return dynamic_cast<const SimulatedDictionary*>(dictionary.get());
}

const SimulatedRecord* simulated(const CoreServices::DCSRecordRef& record) {
  return dynamic_cast<const SimulatedRecord*>(record.get());
}

std::optional<std::string> simulatedDictionaryGetName(const CoreServices::DCSDictionaryRef& dictionary) {
  const auto* found = simulated(dictionary);
  return found ? found->record.name : std::nullopt;
}

std::optional<std::string> simulatedDictionaryGetShortName(const CoreServices::DCSDictionaryRef& dictionary) {
  const auto* found = simulated(dictionary);
  return found ? found->record.shortName : std::nullopt;
}

std::optional<std::vector<CoreServices::DCSRecordRef>> simulatedCopyRecordsForSearchString(
    const CoreServices::DCSDictionaryRef& dictionary, std::string_view text, Foundation::CFRange range) {
  const auto* found = simulated(dictionary);
  if (!found) return std::nullopt;
  auto whole = unicodeText(text);
  // Subtracting instead of adding location and length keeps huge values from overflowing, and
  // passing this check makes the 32-bit casts below lossless. In a text of 10 units, location 8
  // with length 3 fails because 3 is more than 2.
  if (range.location < 0 || range.length <= 0 || range.location > whole.length() ||
      range.length > whole.length() - range.location) {
    return std::nullopt;
  }
  // The substring aliases the buffer of `whole`, which must stay alive and unchanged while it is
  // used.
  auto wanted = whole.tempSubString(static_cast<std::int32_t>(range.location), static_cast<std::int32_t>(range.length));
  std::vector<CoreServices::DCSRecordRef> records;
  for (const auto& entry : found->record.entries) {
    // The record copies the entry, so it stays valid after the dictionary handle is gone.
    if (equalIgnoringCase(wanted, entry.headword)) records.push_back(std::make_shared<const SimulatedRecord>(entry));
  }
  // No match is reported as no value, never as an empty list.
  if (records.empty()) return std::nullopt;
  return records;
}

std::optional<std::string> simulatedRecordGetHeadword(const CoreServices::DCSRecordRef& record) {
  const auto* found = simulated(record);
  if (!found) return std::nullopt;
  return found->entry.headword;
}

std::optional<std::string> simulatedRecordCopyData(const CoreServices::DCSRecordRef& record, std::int64_t version) {
  const auto* found = simulated(record);
  if (!found || version != 1) return std::nullopt;
  return found->entry.html;
}

template <class Function>
void registerFunction(std::string_view name, Function function) {
  // The cast to a plain pointer drops the signature, so a caller must cast back to exactly the
  // type that was registered.
  Foundation::registerLoadedImageFunction(std::string(name), [function] { return reinterpret_cast<void*>(function); });
}

}  // namespace

Foundation::CFRange SimulatedDictionaryServices::termRange(std::string_view text, std::int64_t offset) const {
  auto whole = unicodeText(text);
  if (offset < 0 || offset >= whole.length()) return {CoreServices::kCFNotFound, 0};
  auto start = static_cast<std::int32_t>(offset);
  UErrorCode status = U_ZERO_ERROR;
  // An iterator keeps a current position, so each call makes its own instead of sharing one
  // between threads. It also refers to the text it is given, so `whole` must outlive it.
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return {CoreServices::kCFNotFound, 0};
  words->setText(whole);
  std::int32_t longest = 0;
  for (const auto& dictionary : readDictionaries(*link_, self_).dictionaries) {
    for (const auto& entry : dictionary.entries) {
      auto headword = unicodeText(entry.headword);
      // Skips empty headwords and those that cannot beat the best so far, and keeps the comparison
      // inside the text. For "New York city" at 0, "new" sets 3 and "New York" raises it to 8,
      // while "New Yor" is refused below because 7 falls inside a word.
      if (headword.length() <= longest || headword.length() > whole.length() - start) continue;
      if (whole.caseCompare(start, headword.length(), headword, U_FOLD_CASE_DEFAULT) != 0) continue;
      if (words->isBoundary(start + headword.length())) longest = headword.length();
    }
  }
  if (longest > 0) return {offset, longest};
  // Searches from `start` itself, wherever the boundary tests above left the iterator. The rule
  // status describes the segment ending at the boundary just found, so it must be read after this
  // call. In "cat, dog", offset 1 gives {1, 2}, the rest of the word, and offset 3 gives nothing
  // because the segment is a comma.
  auto end = words->following(start);
  if (end == icu::BreakIterator::DONE || words->getRuleStatus() == UBRK_WORD_NONE) {
    return {CoreServices::kCFNotFound, 0};
  }
  return {offset, end - start};
}

std::optional<std::string> SimulatedDictionaryServices::textDefinition(std::string_view text,
                                                                       Foundation::CFRange range) const {
  auto whole = unicodeText(text);
  if (range.location < 0 || range.length <= 0 || range.location > whole.length() ||
      range.length > whole.length() - range.location) {
    return std::nullopt;
  }
  auto term = whole.tempSubString(static_cast<std::int32_t>(range.location), static_cast<std::int32_t>(range.length));
  std::string wanted;
  term.toUTF8String(wanted);
  auto reading = readDictionaries(*link_, self_);
  // Each pass covers all dictionaries before a weaker match is tried. For "polish", a second
  // dictionary's "polish" wins over a first dictionary's "Polish", which only pass 1 would accept.
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& dictionary : reading.dictionaries) {
      for (const auto& entry : dictionary.entries) {
        bool found = false;
        if (pass == 0) found = entry.headword == wanted;
        if (pass == 1) found = equalIgnoringCase(term, entry.headword);
        if (pass == 2) {
          // An entry without a list of forms counts as having none.
          for (const auto& form : entry.forms.value_or(std::vector<std::string>{}))
            found = found || equalIgnoringCase(term, form);
        }
        if (found) return entry.text;
      }
    }
  }
  return std::nullopt;
}

void installSimulatedDictionaryServices(const std::shared_ptr<WorldLink>& link, pid_t self) {
  // Stored before the names are registered, since a function called with no target reports no
  // dictionaries. The target also keeps the link alive until the next installation.
  dictionaryTarget().store(std::make_shared<const DictionaryTarget>(DictionaryTarget{link, self}));
  CoreServices::installDictionaryServicesService(std::make_shared<SimulatedDictionaryServices>(link, self));
  // The static_cast here and below makes the compiler check each signature before registration
  // erases it.
  registerFunction(CoreServices::kDCSGetActiveDictionaries,
                   static_cast<CoreServices::DCSGetActiveDictionariesFunction>(&simulatedGetActiveDictionaries));
  registerFunction(CoreServices::kDCSDictionaryGetName,
                   static_cast<CoreServices::DCSDictionaryGetNameFunction>(&simulatedDictionaryGetName));
  registerFunction(CoreServices::kDCSDictionaryGetShortName,
                   static_cast<CoreServices::DCSDictionaryGetNameFunction>(&simulatedDictionaryGetShortName));
  registerFunction(
      CoreServices::kDCSCopyRecordsForSearchString,
      static_cast<CoreServices::DCSCopyRecordsForSearchStringFunction>(&simulatedCopyRecordsForSearchString));
  registerFunction(CoreServices::kDCSRecordGetHeadword,
                   static_cast<CoreServices::DCSRecordGetHeadwordFunction>(&simulatedRecordGetHeadword));
  registerFunction(CoreServices::kDCSRecordCopyData,
                   static_cast<CoreServices::DCSRecordCopyDataFunction>(&simulatedRecordCopyData));
}

}  // namespace SimulatedDesktop
