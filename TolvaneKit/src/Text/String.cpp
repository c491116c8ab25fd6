/*
 * Works on UTF-8 text by whole characters (grapheme clusters) rather than bytes, and treats
 * canonically equivalent forms as equal. Splitting, counting, blank and line searches all run on
 * the same grapheme walk. Functions that return string views point into the caller's text, which
 * must outlive them.
 */
#include "TolvaneKit/Text/String.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Graphemes.hpp"
#include "TolvaneKit/Text/Character.hpp"

namespace tolvane {

std::string lowercased(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language, such as the Turkish rules
  // for "I".
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

std::string precomposedStringWithCanonicalMapping(std::string_view text) { return detail::normalizedNFC(text); }

std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> result;
  detail::forEachGrapheme(text, [&](std::string_view character) {
    result.push_back(character);
    return true;
  });
  return result;
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  detail::forEachGrapheme(text, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

bool isEqual(std::string_view text, std::string_view other) {
  // Identical bytes need no normalising, which would build two new strings.
  if (text == other) return true;
  return detail::normalizedNFC(text) == detail::normalizedNFC(other);
}

bool isBlank(std::string_view text) {
  // Stays true for an empty text, as the walk then visits nothing.
  bool blank = true;
  detail::forEachGrapheme(text, [&](std::string_view character) {
    blank = u_isUWhiteSpace(static_cast<UChar32>(detail::firstScalar(character)));
    return blank;
  });
  return blank;
}

// Skips leading characters while the predicate accepts them, then takes text up to the next
// newline. With whitespace dropped, "\n  ab\ncd" starts at 3 and ends at 5, giving "ab". Returns
// nothing if every character is dropped.
std::optional<std::string_view> firstLine(std::string_view text,
                                          const std::function<bool(const Character&)>& droppingPrefix) {
  std::optional<std::size_t> lineStart;
  std::size_t lineEnd = text.size();
  std::size_t offset = 0;
  detail::forEachGrapheme(text, [&](std::string_view grapheme) {
    std::size_t position = offset;
    // The graphemes cover the text without gaps, so their sizes add up to byte positions.
    offset += grapheme.size();
    if (!lineStart) {
      if (!droppingPrefix(detail::CharacterAccess::unchecked(grapheme))) lineStart = position;
      return true;
    }
    if (detail::CharacterAccess::unchecked(grapheme).isNewline()) {
      lineEnd = position;
      return false;
    }
    return true;
  });
  if (!lineStart) return std::nullopt;
  return text.substr(*lineStart, lineEnd - *lineStart);
}

std::string_view trimmingTrailingSlash(std::string_view text) {
  // A last character of "/" ends in that byte: any other text is kept
  // without asking the break iterator, which costs far more than a path.
  if (text.empty() || text.back() != '/') return text;
  // After an ASCII character the slash is a character of its own (no ASCII
  // character joins the one that follows it).
  if (text.size() >= 2 && static_cast<unsigned char>(text[text.size() - 2]) < 0x80) {
    text.remove_suffix(1);
    return text;
  }
  std::string_view last = detail::lastGrapheme(text);
  // Keeps "/" itself from becoming empty.
  if (last.size() == text.size()) return text;  // one character, the root path included
  // Removes one slash only: "a//" becomes "a/".
  if (last == "/") text.remove_suffix(1);
  return text;
}

// Leaves one slash at each join: "a/" with "/b", and "a" with "b", both give "a/b". An empty path
// counts as having no slash, so adding "b" gives "/b", and an empty component adds a slash to "a".
void appendPathComponents(std::string& path, std::initializer_list<std::string_view> components) {
  for (std::string_view component : components) {
    bool pathEndsWithSlash = detail::lastGrapheme(path) == "/";
    bool componentBeginsWithSlash = detail::firstGrapheme(component) == "/";
    if (pathEndsWithSlash && componentBeginsWithSlash) {
      path.pop_back();
    } else if (!pathEndsWithSlash && !componentBeginsWithSlash) {
      path.push_back('/');
    }
    path.append(component);
  }
}

bool containsCaseInsensitive(std::string_view text, std::string_view other) {
  // Needed when both texts are empty: the search would then return the end iterator, which reads
  // as not found.
  if (other.empty()) return true;
  // Lower case first, then one canonical form, so that characters compare by
  // canonical equivalence; the search matches whole characters only.
  std::string haystack = detail::normalizedNFC(lowercased(text));
  std::string needle = detail::normalizedNFC(lowercased(other));
  // The views point into `haystack` and `needle`, which must stay alive and unchanged during the
  // search. Comparing whole characters means "e" is not found in "é".
  std::vector<std::string_view> haystackCharacters = characters(haystack);
  std::vector<std::string_view> needleCharacters = characters(needle);
  return std::search(haystackCharacters.begin(), haystackCharacters.end(), needleCharacters.begin(),
                     needleCharacters.end()) != haystackCharacters.end();
}

}  // namespace tolvane
