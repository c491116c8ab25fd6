/*
 * Finds links, dates and phone numbers in UTF-8 text and reports each with its byte range and
 * parsed value. A detector holds just a mask of wanted types; the compiled patterns are one shared
 * constant set, and the rest of the working state lives within a single call. matchesInString
 * converts the text to UTF-16 for ICU, runs the patterns of the wanted types and collects
 * candidates, dropping matches whose value does not hold up. It then sorts the candidates and
 * keeps those that do not overlap an earlier kept one, so results come out in text order.
 */
#include "Foundation/NSDataDetector.hpp"

#include <unicode/calendar.h>
#include <unicode/regex.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/TimeZone.hpp"

namespace Foundation {

namespace {

// Other bits in a request are masked off, and a request with none of these yields no detector.
constexpr std::uint64_t kKnownTypes =
    NSTextCheckingType::date | NSTextCheckingType::link | NSTextCheckingType::phoneNumber;

// The order matters: monthNumber returns the index plus one. It compares just the first three
// letters, which differ for each month.
constexpr std::array<std::string_view, 12> kMonths{"january",   "february", "march",    "april",
                                                   "may",       "june",     "july",     "august",
                                                   "september", "october",  "november", "december"};

// The patterns, compiled once and never destroyed (matchers are made per
// call, so they are shared safely).
struct Patterns {
  std::unique_ptr<icu::RegexPattern> url;
  std::unique_ptr<icu::RegexPattern> email;
  std::unique_ptr<icu::RegexPattern> isoDate;
  std::unique_ptr<icu::RegexPattern> monthFirst;
  std::unique_ptr<icu::RegexPattern> dayFirst;
  std::unique_ptr<icu::RegexPattern> phone;
};

// Null on failure, which eachMatch treats as a pattern without matches, so the other patterns go
// on working.
std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError error{};
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, error, status));
  if (U_FAILURE(status)) return nullptr;
  return compiled;
}

const Patterns& patterns() {
  // The lambda runs once, on first use. Initialising a local static is thread-safe, so callers
  // need no lock.
  static const Foundation::NoDestructor<Patterns> compiled([] {
    Patterns made;
    const char* month =
        "(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|"
        "oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)";
    made.url = compile("\\b(?:(?:https?|ftp)://|www\\.)[^\\s<>\"]+|\\bmailto:[^\\s<>\"]*");
    made.email = compile("\\b[a-z0-9._%+-]+@[a-z0-9-]+(?:\\.[a-z0-9-]+)*\\.[a-z]{2,}\\b");
    // Groups 1 to 3 are the date, 4 to 6 hour, minute and second, 7 the zone. The time part is
    // optional, so a bare date matches with groups 4 to 7 unset.
    made.isoDate = compile(
        "\\b(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?(Z|[+-]\\d{2}:?\\d{2})?)?(?![\\d:])");
    // The month text brings its own capture group, so the groups are 1 month, 2 day, 3 year.
    // Another capturing group would shift the numbers matchesInString reads.
    made.monthFirst = compile((std::string("\\b") + month + "\\.? (\\d{1,2})(?:st|nd|rd|th)?,? (\\d{4})\\b").c_str());
    // Here the day leads: 1 day, 2 month, 3 year.
    made.dayFirst = compile((std::string("\\b(\\d{1,2}) ") + month + "\\.? (\\d{4})\\b").c_str());
    // After the optional prefixes, at least two digit groups parted by a space, dot or hyphen are
    // required, so an unbroken run of digits does not match.
    made.phone =
        compile("(?<![\\w+])(?:\\+\\d{1,3}[ .-]?)?(?:\\(\\d{1,4}\\)[ .-]?)?\\d{2,8}(?:[ .-]\\d{2,8}){1,4}(?![\\w])");
    return made;
  }());
  return *compiled;
}

// The rank breaks ties between candidates that cover the same range: 0 for a link, 1 for a date, 2
// for a phone number. It serves the sort and is not returned.
struct Candidate {
  NSTextCheckingResult result;
  int rank = 0;
};

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Walks the matches of `pattern`, handing each matcher to `visit` with the
// match's byte range.
template <class Visit>
void eachMatch(const icu::RegexPattern* pattern, const icu::UnicodeString& text, Visit visit) {
  if (!pattern) return;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to `text` without copying it, so the text must outlive the walk. The
  // positions it gives count UTF-16 units.
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status)) return;
  while (matcher->find(status) && U_SUCCESS(status)) {
    auto start = matcher->start(status);
    auto end = matcher->end(status);
    if (U_FAILURE(status)) return;
    visit(*matcher, start, end);
  }
}

// Gives -1 when the group took no part in the match or is not wholly a number. makeDate refuses
// negative fields, so callers can pass the result straight on.
int number(const icu::RegexMatcher& matcher, int group) {
  UErrorCode status = U_ZERO_ERROR;
  auto text = toUTF8(matcher.group(group, status));
  int value = -1;
  if (U_FAILURE(status) || text.empty()) return -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

int monthNumber(const icu::RegexMatcher& matcher, int group) {
  UErrorCode status = U_ZERO_ERROR;
  auto text = toUTF8(matcher.group(group, status));
  // The patterns ignore case while kMonths is lower case. "Sept" becomes "sept", matches
  // "september" on "sep" and gives 9.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::size_t index = 0; index < kMonths.size(); ++index) {
    if (kMonths[index].substr(0, 3) == std::string_view(text).substr(0, 3)) return static_cast<int>(index) + 1;
  }
  return -1;
}

// The date of a calendar day and time in `zone`, or nothing when the day or
// time does not exist.
std::optional<Date> makeDate(int year, int month, int day, int hour, int minute, int second,
                             const icu::TimeZone& zone) {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.clone(), icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return std::nullopt;
  // The check above lets 2023-02-29 through, as 29 is within 31. A lenient calendar would roll it
  // over to 1 March; a strict one makes getTime fail, and no date results.
  calendar->setLenient(false);
  // A new calendar starts at the current time. Without clearing, its milliseconds would stay in
  // the result.
  calendar->clear();
  // ICU counts months from 0, so May is passed as 4.
  calendar->set(year, month - 1, day, hour, minute, second);
  UDate millis = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return Date::fromTimeIntervalSince1970(millis / 1000.0);
}

std::unique_ptr<icu::TimeZone> currentZone() {
  auto identifier = TimeZone::current().identifier();
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
}

// A zone written after a time: "Z", "+02:00" or "-0530".
std::unique_ptr<icu::TimeZone> writtenZone(const icu::RegexMatcher& matcher, int group) {
  UErrorCode status = U_ZERO_ERROR;
  auto text = toUTF8(matcher.group(group, status));
  if (U_FAILURE(status) || text.empty()) return nullptr;
  // ICU owns the GMT zone, so the caller gets a clone it may delete.
  if (text == "Z" || text == "z") return std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
  // The pattern ensures a sign and four digits, with or without a colon, so both spellings reduce
  // to the same four characters.
  std::string digits;
  for (char c : text.substr(1)) {
    if (c != ':') digits += c;
  }
  int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
  int minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
  if (hours > 14 || minutes > 59) return nullptr;
  // ICU takes milliseconds east of GMT: "-0530" gives (5 * 60 + 30) * 60 * 1000 = 19800000,
  // negated to -19800000.
  int offset = (hours * 60 + minutes) * 60 * 1000 * (text[0] == '-' ? -1 : 1);
  return std::make_unique<icu::SimpleTimeZone>(offset, icu::UnicodeString::fromUTF8("Offset"));
}

// Trailing sentence punctuation closes a sentence, not a link.
std::int32_t trimmedLinkEnd(const icu::UnicodeString& text, std::int32_t start, std::int32_t end) {
  // Runs until another character is last, so a link followed by ")." loses both. `end` is
  // exclusive, hence the look at end - 1.
  while (end > start) {
    auto last = text.charAt(end - 1);
    if (last == '.' || last == ',' || last == ';' || last == '!' || last == '?' || last == ')' || last == '\'') {
      --end;
    } else {
      break;
    }
  }
  return end;
}

}  // namespace

std::optional<NSDataDetector> NSDataDetector::dataDetectorWithTypes(std::uint64_t types) {
  if ((types & kKnownTypes) == 0) return std::nullopt;
  return NSDataDetector(types & kKnownTypes);
}

std::vector<NSTextCheckingResult> NSDataDetector::matchesInString(std::string_view utf8) const {
  std::vector<NSTextCheckingResult> results;
  if (utf8.empty()) return results;
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  // UTF-16 positions to UTF-8 byte offsets.
  auto byteOffset = [&text](std::int32_t index) { return toUTF8(text.tempSubString(0, index)).size(); };
  std::vector<Candidate> candidates;
  // Results are reported in bytes of the input, while matches come in UTF-16 units. After "é " a
  // match starts at unit 2 but at byte 3, since "é" takes two bytes.
  auto add = [&](std::uint64_t type, std::int32_t start, std::int32_t end, NSTextCheckingResult result, int rank) {
    result.resultType = type;
    result.offset = byteOffset(start);
    result.length = byteOffset(end) - result.offset;
    candidates.push_back(Candidate{std::move(result), rank});
  };
  const auto& compiled = patterns();

  if ((types_ & NSTextCheckingType::link) != 0) {
    eachMatch(compiled.url.get(), text, [&](icu::RegexMatcher&, std::int32_t start, std::int32_t end) {
      // Trimmed before the URL is built, so the URL and the reported range end at the same
      // character.
      end = trimmedLinkEnd(text, start, end);
      auto written = toUTF8(text.tempSubString(start, end - start));
      std::string lower = written;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      // The scheme is added to the URL alone; the reported range still covers the text as written.
      if (lower.starts_with("www.")) written = "http://" + written;
      auto url = URL::fromString(written);
      // Returning here skips this match only; the walk goes on with the next one.
      if (!url) return;
      NSTextCheckingResult result;
      result.url = std::move(*url);
      add(NSTextCheckingType::link, start, end, std::move(result), 0);
    });
    eachMatch(compiled.email.get(), text, [&](icu::RegexMatcher&, std::int32_t start, std::int32_t end) {
      auto url = URL::fromString("mailto:" + toUTF8(text.tempSubString(start, end - start)));
      if (!url) return;
      NSTextCheckingResult result;
      result.url = std::move(*url);
      add(NSTextCheckingType::link, start, end, std::move(result), 0);
    });
  }
  if ((types_ & NSTextCheckingType::date) != 0) {
    // Read once per call, so the dates of one text that carry no zone share the same one.
    auto local = currentZone();
    eachMatch(compiled.isoDate.get(), text, [&](icu::RegexMatcher& matcher, std::int32_t start, std::int32_t end) {
      UErrorCode status = U_ZERO_ERROR;
      // ICU reports -1 as the start of a group that took no part, which here means the date has no
      // time.
      bool hasTime = matcher.start(4, status) >= 0;
      auto zone = hasTime ? writtenZone(matcher, 7) : nullptr;
      // Seconds are optional within a time: "10:30" leaves group 6 unset, number gives -1, and 0
      // is used below. A date without a time becomes noon.
      int second = number(matcher, 6);
      auto date =
          makeDate(number(matcher, 1), number(matcher, 2), number(matcher, 3), hasTime ? number(matcher, 4) : 12,
                   hasTime ? number(matcher, 5) : 0, second < 0 ? 0 : second, zone ? *zone : *local);
      if (!date) return;
      NSTextCheckingResult result;
      result.date = *date;
      add(NSTextCheckingType::date, start, end, std::move(result), 1);
    });
    eachMatch(compiled.monthFirst.get(), text, [&](icu::RegexMatcher& matcher, std::int32_t start, std::int32_t end) {
      auto date = makeDate(number(matcher, 3), monthNumber(matcher, 1), number(matcher, 2), 12, 0, 0, *local);
      if (!date) return;
      NSTextCheckingResult result;
      result.date = *date;
      add(NSTextCheckingType::date, start, end, std::move(result), 1);
    });
    eachMatch(compiled.dayFirst.get(), text, [&](icu::RegexMatcher& matcher, std::int32_t start, std::int32_t end) {
      auto date = makeDate(number(matcher, 3), monthNumber(matcher, 2), number(matcher, 1), 12, 0, 0, *local);
      if (!date) return;
      NSTextCheckingResult result;
      result.date = *date;
      add(NSTextCheckingType::date, start, end, std::move(result), 1);
    });
  }
  if ((types_ & NSTextCheckingType::phoneNumber) != 0) {
    eachMatch(compiled.phone.get(), text, [&](icu::RegexMatcher&, std::int32_t start, std::int32_t end) {
      auto written = toUTF8(text.tempSubString(start, end - start));
      auto digits = std::count_if(written.begin(), written.end(), [](unsigned char c) { return std::isdigit(c); });
      // Digits are counted without their separators, so "12-34" matches the pattern but is dropped
      // with 4 digits.
      if (digits < 7 || digits > 15) return;
      NSTextCheckingResult result;
      result.phoneNumber = written;
      add(NSTextCheckingType::phoneNumber, start, end, std::move(result), 2);
    });
  }

  // Earliest first, then the longer, then links before dates before phone
  // numbers; a candidate overlapping one kept is dropped.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    // "2024-05-06" matches as a date and, with 8 digits, as a phone number. Offset and length are
    // equal, so the rank decides and the date comes first.
    if (a.result.offset != b.result.offset) return a.result.offset < b.result.offset;
    if (a.result.length != b.result.length) return a.result.length > b.result.length;
    return a.rank < b.rank;
  });
  std::size_t keptEnd = 0;
  for (auto& candidate : candidates) {
    // A candidate may start exactly where the last kept one ended. In "mailto:" plus an address
    // the link from byte 0 is kept, and the address found again at byte 7 is dropped.
    if (!results.empty() && candidate.result.offset < keptEnd) continue;
    keptEnd = candidate.result.offset + candidate.result.length;
    results.push_back(std::move(candidate.result));
  }
  return results;
}

}  // namespace Foundation
