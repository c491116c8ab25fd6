/*
 * Turns a text into capped lists of names, terms, links, addresses, phone numbers and dates. The
 * text is read twice: a tagger pass sorts words into four collectors, and a detector pass fills
 * four more. Collectors drop repeats within a list while keeping the order of appearance; a shared
 * set of lower-case keys then drops words that an earlier tagger list has claimed. The limits are
 * applied last, to the finished lists. All working state is local to the call.
 */
#include "TolvaneMacOSUtils/Recognition/DictationContextExtractor.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Foundation/DateFormatStyle.hpp"
#include "Foundation/NSDataDetector.hpp"
#include "NaturalLanguage/NLTagger.hpp"

namespace tolvane {

namespace {

// The kept strings in order of first appearance, and the keys seen: in
// lower case, or as written.
class Collector {
 public:
  explicit Collector(bool caseInsensitive) : caseInsensitive_(caseInsensitive) {}

  // The set decides whether an entry is new and the vector keeps the order. Ignoring case, "Paris"
  // followed by "PARIS" share the key "paris", so only the first spelling stays. A case-sensitive
  // collector ignores `key`.
  void add(const std::string& value, const std::string& key) {
    if (seen_.insert(caseInsensitive_ ? key : value).second) values_.push_back(value);
  }
  // For case-sensitive collectors: the value is its own key and is not put in lower case here.
  void add(const std::string& value) { add(value, value); }

  // The reference is mutable so that `make` can move the list out. The seen keys stay behind, so a
  // collector is not meant to be filled again afterwards.
  std::vector<std::string>& values() { return values_; }

 private:
  bool caseInsensitive_;
  std::vector<std::string> values_;
  std::set<std::string> seen_;
};

// The root locale keeps the keys the same whatever the user's language; Turkish rules, for
// instance, would map "I" differently.
std::string lowercased(const std::string& text) {
  auto unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool isWhitespaceOrNewline(UChar32 point) { return u_isUWhiteSpace(point) != 0; }

// The text without white space and line ends at either end.
std::string trimmed(std::string_view text) {
  auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 point = 0;
    U8_NEXT(text.data(), next, length, point);
    // A malformed byte sequence gives a negative code point; trimming stops there and the bytes
    // are kept.
    if (point < 0 || !isWhitespaceOrNewline(point)) break;
    start = next;
  }
  std::int32_t end = length;
  // The scan from the back stops at `start`. A text of white space only has `start` equal to
  // `length` by now, so the loop is skipped and the result is empty.
  while (end > start) {
    std::int32_t previous = end;
    UChar32 point = 0;
    U8_PREV(text.data(), 0, previous, point);
    if (point < 0 || !isWhitespaceOrNewline(point)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// Whether the text has more than one character (grapheme cluster).
bool hasMoreThanOneCharacter(const std::string& text) {
  if (text.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator the byte count decides instead.
  if (U_FAILURE(status) || !characters) return text.size() > 1;
  auto unicode = icu::UnicodeString::fromUTF8(text);
  characters->setText(unicode);
  characters->first();
  // The first step reaches the end of the first cluster, and the second succeeds only if another
  // follows. "ab" gives 1, then 2, so true; "e" with a combining accent is one cluster, so the
  // second step gives DONE.
  return characters->next() != icu::BreakIterator::DONE && characters->next() != icu::BreakIterator::DONE;
}

// Entries are cut from the back, so those found first in the text stay.
void cap(std::vector<std::string>& values, std::size_t limit) {
  if (values.size() > limit) values.resize(limit);
}

// Keeps the entries whose lower-case key no earlier list took.
std::vector<std::string> unclaimed(const std::vector<std::string>& values, std::set<std::string>& taken) {
  std::vector<std::string> kept;
  for (const auto& value : values) {
    // `taken` grows with each call, so the order of the calls sets which list wins a word.
    if (taken.insert(lowercased(value)).second) kept.push_back(value);
  }
  return kept;
}

}  // namespace

DictationContext DictationContextExtractor::make(const std::string& fromText,
                                                 std::optional<std::string> frontmostAppName) {
  DictationContext context;
  context.frontmostAppName = std::move(frontmostAppName);
  // The application name is already in place, so an empty text still returns it, with empty lists.
  if (fromText.empty()) return context;

  using namespace NaturalLanguage;
  Collector persons(true);
  Collector places(true);
  Collector organizations(true);
  Collector terms(true);
  NLTagger tagger({NLTagScheme::nameTypeOrLexicalClass});
  tagger.setString(fromText);
  // Joining names makes a name of several words, such as "New York", arrive as one token instead
  // of two.
  NLTaggerOptions options{NLTaggerOptions::omitPunctuation | NLTaggerOptions::omitWhitespace |
                          NLTaggerOptions::joinNames};
  tagger.enumerateTags(NLTokenUnit::word, NLTagScheme::nameTypeOrLexicalClass, options,
                       [&](const std::optional<NLTag>& tag, std::size_t offset, std::size_t length) {
                         auto token = trimmed(std::string_view(fromText).substr(offset, length));
                         // Untagged and one-character tokens are skipped. Both returns give true,
                         // which keeps the enumeration going to the end of the text.
                         if (!tag || !hasMoreThanOneCharacter(token)) return true;
                         // Stays null for the other tags, such as verbs, and those tokens are
                         // dropped.
                         Collector* collector = nullptr;
                         if (*tag == NLTagPersonalName) {
                           collector = &persons;
                         } else if (*tag == NLTagPlaceName) {
                           collector = &places;
                         } else if (*tag == NLTagOrganizationName) {
                           collector = &organizations;
                         } else if (*tag == NLTagNoun || *tag == NLTagAdjective) {
                           collector = &terms;
                         }
                         if (collector) collector->add(token, lowercased(token));
                         return true;
                       });

  // A word in two categories stays in the first of persons, organisations,
  // places, terms.
  std::set<std::string> taken;
  // If "Paris" was tagged a place and "paris" a noun, the term is dropped. This runs before the
  // limits, so a word later cut from its list has still been claimed and does not move to another
  // one.
  context.personalNames = unclaimed(persons.values(), taken);
  context.organizationNames = unclaimed(organizations.values(), taken);
  context.placeNames = unclaimed(places.values(), taken);
  context.otherTerms = unclaimed(terms.values(), taken);

  using Foundation::NSTextCheckingType;
  if (auto detector = Foundation::NSDataDetector::dataDetectorWithTypes(
          NSTextCheckingType::date | NSTextCheckingType::link | NSTextCheckingType::phoneNumber)) {
    Collector urls(false);
    Collector emails(false);
    Collector phones(false);
    Collector dates(false);
    // One formatter serves all matches, so equal dates give equal texts and the collector merges
    // them.
    auto formatter = Foundation::DateISO8601FormatStyle().timeZoneSeparator(
        Foundation::DateISO8601FormatStyle::TimeZoneSeparator::colon);
    for (const auto& match : detector->matchesInString(fromText)) {
      if (match.resultType == NSTextCheckingType::date) {
        if (match.date) dates.add(formatter.format(*match.date));
      } else if (match.resultType == NSTextCheckingType::phoneNumber) {
        if (match.phoneNumber && !match.phoneNumber->empty()) phones.add(*match.phoneNumber);
      } else if (match.resultType == NSTextCheckingType::link && match.url) {
        auto scheme = match.url->scheme();
        // The scheme is compared in lower case, so "MAILTO:" links also go to the addresses.
        if (!scheme.empty() && lowercased(scheme) == "mailto") {
          auto address = match.url->absoluteString();
          // The prefix is 7 bytes long; whatever follows it, a query included, is kept as written.
          // A bare "mailto:" leaves nothing and is not added.
          if (lowercased(address.substr(0, 7)) == "mailto:") address.erase(0, 7);
          if (!address.empty()) emails.add(address);
        } else {
          urls.add(match.url->absoluteString());
        }
      }
    }
    context.urls = std::move(urls.values());
    context.emails = std::move(emails.values());
    context.phoneNumbers = std::move(phones.values());
    context.dates = std::move(dates.values());
  }

  // The loop goes over pointers so that the context's own lists are shortened, not copies. With 60
  // links found, the first 50 stay.
  for (auto* list : {&context.personalNames, &context.placeNames, &context.organizationNames, &context.urls,
                     &context.emails, &context.phoneNumbers, &context.dates}) {
    cap(*list, kListLimit);
  }
  cap(context.otherTerms, kOtherTermsLimit);
  return context;
}

}  // namespace tolvane
