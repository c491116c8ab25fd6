/*
 * Replaces the user's login name and the machine's names in text with labelled markers, and
 * renders log messages with or without that step. The names are read from the system on first use
 * and compiled into one shared, immutable redactor, which each thread keeps a reference to and
 * refreshes when a generation counter changes. Pure ASCII text is scanned by hand, other text goes
 * through an ICU regular expression; the two must agree on what matches and on the marker. Message
 * masks are applied before the names are replaced.
 */
#include "TolvaneLog/SensitiveDataRedactor.hpp"

#include <pwd.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <vector>

#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/Message.hpp"

namespace tolvane {

namespace {

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUTF8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Counts user-perceived characters (extended grapheme clusters).
std::size_t characterCount(const std::string& text) {
  icu::UnicodeString unicode = fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator, code points are counted instead. That can only be more than the number of
  // clusters, never fewer.
  if (U_FAILURE(status)) return static_cast<std::size_t>(unicode.countChar32());
  iterator->setText(unicode);
  std::size_t count = 0;
  // The first next() already passes the boundary at 0, so "abc" yields 1, 2, 3 and then DONE:
  // three characters.
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) ++count;
  return count;
}

// The root locale keeps the result independent of the user's language; under Turkish rules, for
// one, "I" would get another lower-case form. Map keys and the matches looked up in them both pass
// through here.
std::string lowercased(const icu::UnicodeString& text) {
  icu::UnicodeString lower(text);
  lower.toLower(icu::Locale::getRoot());
  return toUTF8(lower);
}

// Escapes every ASCII character that is not a letter or digit, so that the
// text matches literally (non-ASCII characters are literal already).
std::string escapedPattern(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (unsigned char c : text) {
    // Letters and digits must stay bare, because a backslash would give many of them a special
    // meaning, as in \b. "my-mac.local" becomes "my\-mac\.local".
    bool plain = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) escaped.push_back('\\');
    escaped.push_back(static_cast<char>(c));
  }
  return escaped;
}

std::string markerOf(const std::string& label) { return "<redacted_" + label + ">"; }

std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Reads a value of an environment-style file: unquoted, or in single or
// double quotes (with backslash escapes inside double quotes).
std::string unquoted(std::string_view value) {
  std::string text = trim(value);
  // The size test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string result;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      // A backslash is skipped and the next character taken literally, but not when that next
      // character is the closing quote: then the backslash itself is kept.
      if (text[i] == '\\' && i + 2 < text.size()) ++i;
      result.push_back(text[i]);
    }
    return result;
  }
  return text;
}

bool isASCII(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// ICU's word characters among ASCII: letters, digits and the underscore.
bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` continues at `at` with `lowered` (ASCII, lower case), in any
// letter case.
bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view lowered) {
  // `at` must not exceed the text's size, or the unsigned subtraction would wrap around.
  if (text.size() - at < lowered.size()) return false;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (asciiLower(text[at + i]) != lowered[i]) return false;
  }
  return true;
}

// Where `\b` holds in ASCII text: between a word character and anything
// else (the text's ends count as non-word).
bool isWordBoundary(std::string_view text, std::size_t at) {
  // The underscore is a word character, so "bob" ends at a boundary in "bob-x" but not in "bob_x".
  bool before = at > 0 && isWordCharacter(text[at - 1]);
  bool after = at < text.size() && isWordCharacter(text[at]);
  return before != after;
}

// The shared instance, and a generation that changes with each replacement,
// so that each thread's own reference is checked with one atomic load.
std::mutex sharedMutex;
std::shared_ptr<const SensitiveDataRedactor> sharedRedactor;
// Starts at 1 while a thread's copy starts at 0, so a thread's first use always takes the slow
// path and fetches the redactor.
std::atomic<std::uint64_t> sharedGeneration{1};

// Holds a strong reference: a replaced redactor stays alive until the threads that used it redact
// again or end.
struct ThreadReference {
  std::uint64_t generation = 0;
  std::shared_ptr<const SensitiveDataRedactor> redactor;
};
thread_local ThreadReference threadReference;

// Under `sharedMutex`.
const std::shared_ptr<const SensitiveDataRedactor>& sharedLocked() {
  // Built on first use, and again after a null was set. The names are not read again otherwise, so
  // a later change of host name is not noticed.
  if (!sharedRedactor) {
    auto names = SensitiveDataRedactor::readSystemNames();
    sharedRedactor = std::make_shared<const SensitiveDataRedactor>(
        SensitiveDataRedactor::makeSystemLabels(names.username, names.hostName, names.computerName));
  }
  return sharedRedactor;
}

}  // namespace

struct SensitiveDataRedactor::Pattern {
  std::unique_ptr<icu::RegexPattern> regex;
};

SensitiveDataRedactor::SystemNames SensitiveDataRedactor::readSystemNames(const std::string& machineInfoPath) {
  SystemNames names;
  long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no fixed limit, hence the fallback size. The strings in `entry`
  // point into this buffer, so the name is copied out while it exists.
  std::vector<char> buffer(static_cast<std::size_t>(bufferSize > 0 ? bufferSize : 16384));
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r also returns 0 when the user has no entry; the null `result` is what tells the two
  // apart.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_name != nullptr) {
    names.username = result->pw_name;
  }
  char host[HOST_NAME_MAX + 1] = {};
  // One byte is withheld from the call and the array starts zeroed, so the name stays terminated
  // even if it is cut off.
  if (gethostname(host, sizeof(host) - 1) == 0) names.hostName = host;
  std::ifstream machineInfo(machineInfoPath);
  for (std::string line; std::getline(machineInfo, line);) {
    std::string_view view(line);
    constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    if (view.substr(0, kKey.size()) == kKey) {
      std::string value = unquoted(view.substr(kKey.size()));
      // The last non-empty assignment in the file wins; an empty one does not erase an earlier
      // value.
      if (!value.empty()) names.computerName = value;
    }
  }
  return names;
}

SensitiveDataRedactor::Labels SensitiveDataRedactor::makeSystemLabels(
    const std::string& username, const std::string& hostName, const std::optional<std::string>& localizedHostName) {
  Labels labels;
  labels.insertOrAssign(hostName, "hostname");
  if (localizedHostName) labels.insertOrAssign(*localizedHostName, "hostname");
  constexpr std::string_view kLocal = ".local";
  // The host name is registered both with and without the suffix: "studio.local" adds "studio",
  // and "studio" adds "studio.local". An empty name gets no suffixed form, which would otherwise
  // redact the bare suffix.
  if (hostName.size() >= kLocal.size() &&
      std::string_view(hostName).substr(hostName.size() - kLocal.size()) == kLocal) {
    labels.insertOrAssign(hostName.substr(0, hostName.size() - kLocal.size()), "hostname");
  } else if (!hostName.empty()) {
    labels.insertOrAssign(hostName + std::string(kLocal), "hostname");
  }
  // Inserted last, so a login name equal to the host name is labelled "username".
  labels.insertOrAssign(username, "username");
  return labels;
}

std::shared_ptr<const SensitiveDataRedactor> SensitiveDataRedactor::shared() {
  std::lock_guard lock(sharedMutex);
  return sharedLocked();
}

void SensitiveDataRedactor::setSharedForTesting(std::shared_ptr<const SensitiveDataRedactor> redactor) {
  std::lock_guard lock(sharedMutex);
  // The old instance is released after the lock, by `redactor`'s end.
  sharedRedactor.swap(redactor);
  // The release store pairs with the acquire load in redactShared: threads that see the new number
  // go on to fetch the new instance.
  sharedGeneration.fetch_add(1, std::memory_order_release);
}

std::string SensitiveDataRedactor::redactShared(std::string_view text) {
  auto& reference = threadReference;
  // The usual case costs one atomic load and no lock.
  if (reference.generation != sharedGeneration.load(std::memory_order_acquire)) {
    auto previous = std::move(reference.redactor);  // released after the lock
    std::lock_guard lock(sharedMutex);
    reference.redactor = sharedLocked();
    // Read under the same lock as the redactor, so the two belong together. Relaxed order is
    // enough, since the counter changes only while this mutex is held.
    reference.generation = sharedGeneration.load(std::memory_order_relaxed);
  }
  return reference.redactor->redact(text);
}

SensitiveDataRedactor::SensitiveDataRedactor(const Labels& labels) {
  struct Entry {
    std::string text;
    std::string label;
    std::size_t characters;
  };
  std::vector<Entry> entries;
  for (const auto& [text, label] : labels) {
    std::size_t characters = characterCount(text);
    // Names of one or two characters would match too many ordinary words.
    if (characters < 3) continue;
    labelsByKey_.insertOrAssign(text, label);
    entries.push_back({text, label, characters});
  }
  // Alternation takes the first alternative that fits, so longer names must come first: with
  // "studio" ahead of "studio.local", the text "studio.local" would become
  // "<redacted_hostname>.local". Being stable, the sort keeps names of equal length in the order
  // of the labels.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.characters > b.characters; });
  for (const auto& entry : entries) {
    // try_emplace keeps the first marker when two names differ only in letter case, as the pattern
    // also tries the earlier one first.
    replacementsByLowercasedKey_.try_emplace(lowercased(fromUTF8(entry.text)), markerOf(entry.label));
  }
  // ASCII text matches a name case-insensitively exactly when its lower-case
  // form is the name's full case folding ("STRASSE" matches "stra\u00dfe"),
  // so only names that fold to ASCII can match it. The match's lower-case
  // form is then that folding, which picks the replacement.
  for (const auto& entry : entries) {
    icu::UnicodeString folded = fromUTF8(entry.text);
    folded.foldCase();
    std::string foldedText = toUTF8(folded);
    if (foldedText.empty() || !isASCII(foldedText)) continue;
    auto found = replacementsByLowercasedKey_.find(foldedText);
    // Appended in the sorted order of `entries`, which redactASCII relies on to pick the same name
    // as the pattern.
    asciiNames_.push_back(
        {foldedText, found != replacementsByLowercasedKey_.end() ? found->second : std::string("<redacted>")});
  }
  // With no usable names the pattern stays null, and redact() then returns its input unchanged.
  if (entries.empty()) return;
  // The names "studio.local" and "bob" give \b(?:studio\.local|bob)\b. The group is needed so that
  // both word boundaries apply to every alternative.
  std::string pattern = "\\b(?:";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) pattern.push_back('|');
    pattern.append(escapedPattern(entries[i].text));
  }
  pattern.append(")\\b");
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> regex(
      icu::RegexPattern::compile(fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
  if (U_FAILURE(status) || !regex) return;
  combinedPattern_ = std::make_unique<Pattern>(Pattern{std::move(regex)});
}

// Defined after Pattern is complete, as deleting one requires.
SensitiveDataRedactor::~SensitiveDataRedactor() = default;

std::map<std::string, std::string> SensitiveDataRedactor::patterns() const {
  std::map<std::string, std::string> result;
  for (const auto& [text, label] : labelsByKey_) result.emplace(text, markerOf(label));
  return result;
}

// The ASCII route avoids converting the text to UTF-16 and back.
std::string SensitiveDataRedactor::redact(std::string_view text) const {
  if (text.empty() || !combinedPattern_) return std::string(text);
  return isASCII(text) ? redactASCII(text) : redactWithPattern(text);
}

// Sends ASCII text through the pattern as well, so that its result can be compared with that of
// redactASCII.
std::string SensitiveDataRedactor::redactWithPatternForTesting(std::string_view text) const {
  if (text.empty() || !combinedPattern_) return std::string(text);
  return redactWithPattern(text);
}

// What the pattern does, on ASCII text: from left to right, the first name
// (in the pattern's order) that stands at a word boundary and ends at one.
std::string SensitiveDataRedactor::redactASCII(std::string_view text) const {
  std::string result;
  bool matched = false;
  std::size_t copied = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const ASCIIName* match = nullptr;
    char first = asciiLower(text[at]);
    for (const auto& name : asciiNames_) {
      // The cheap first-letter test rejects most names early. `folded` is never empty, as the
      // constructor skips such names, and the last boundary test runs only once the name is known
      // to fit within the text.
      if (name.folded.front() == first && isWordBoundary(text, at) && startsWithIgnoringCase(text, at, name.folded) &&
          isWordBoundary(text, at + name.folded.size())) {
        match = &name;
        break;
      }
    }
    if (!match) {
      ++at;
      continue;
    }
    if (!matched) result.reserve(text.size());
    matched = true;
    // Copies the unmatched stretch since the last match. With "bob" as the login name, "hi bob!"
    // matches at 3: "hi " is copied, the marker follows, `at` and `copied` move to 6, and the
    // final append adds "!".
    result.append(text, copied, at - copied);
    result.append(match->replacement);
    at += match->folded.size();
    copied = at;
  }
  if (!matched) return std::string(text);
  result.append(text, copied, std::string_view::npos);
  return result;
}

std::string SensitiveDataRedactor::redactWithPattern(std::string_view text) const {
  icu::UnicodeString unicode = fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to `unicode` without copying it, so that string must outlive it. Match
  // positions count UTF-16 units and are valid for `unicode`, not for the UTF-8 input.
  std::unique_ptr<icu::RegexMatcher> matcher(combinedPattern_->regex->matcher(unicode, status));
  if (U_FAILURE(status) || !matcher) return std::string(text);
  icu::UnicodeString result;
  int32_t end = 0;
  bool matched = false;
  while (matcher->find(status) && U_SUCCESS(status)) {
    int32_t start = matcher->start(status);
    int32_t matchEnd = matcher->end(status);
    if (U_FAILURE(status)) break;
    matched = true;
    result.append(unicode, end, start - end);
    // The match may be spelled differently from the key: "STRASSE" matches the name "straße" but
    // lowers to "strasse". Unless that is a key too, the plain marker is used, as on the ASCII
    // route.
    auto found = replacementsByLowercasedKey_.find(lowercased(unicode.tempSubStringBetween(start, matchEnd)));
    result.append(fromUTF8(found != replacementsByLowercasedKey_.end() ? found->second : "<redacted>"));
    end = matchEnd;
  }
  // Returns the original bytes; a round trip through UTF-16 would replace malformed UTF-8.
  if (!matched) return std::string(text);
  result.append(unicode, end, unicode.length() - end);
  return toUTF8(result);
}

}  // namespace tolvane

namespace tolvane::Log {

char Mask::character() const {
  switch (kind) {
    case Kind::hash:
      return '#';
    case Kind::dash:
      return '-';
    case Kind::underline:
      return '_';
  }
  return '#';
}

std::string Mask::description() const {
  // A negative count gives an empty mask rather than a huge size after the cast.
  return std::string(count > 0 ? static_cast<std::size_t>(count) : 0, character());
}

std::string Message::unredacted() const {
  std::string text;
  for (const auto& fragment : fragments_) text.append(fragment.value());
  return text;
}

std::string Message::redacted() const {
  std::string text;
  for (const auto& fragment : fragments_) {
    if (const auto& mask = fragment.mask()) {
      // The mask's own count sets the length, not that of the value: a hash mask of 3 on "secret"
      // gives "###".
      if (mask->count > 0) text.append(static_cast<std::size_t>(mask->count), mask->character());
    } else {
      text.append(fragment.value());
    }
  }
  return text;
}

std::string Message::formatted(bool redact) const {
  if (!redact) return unredacted();
  // Fragments are joined before the search, so a name split over two unmasked fragments is still
  // found, while masked values never reach the redactor.
  return SensitiveDataRedactor::redactShared(redacted());
}

}  // namespace tolvane::Log
