#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class Character;

// Text helpers on UTF-8 text. A string view stands for both text types of
// the system (the string and the substring); results that are part of the
// input are views into it. A "character" is an extended grapheme cluster.

// Returns the characters of `text`, in order, as views into it.
std::vector<std::string_view> characters(std::string_view text);

// Returns the number of characters of `text`.
std::size_t characterCount(std::string_view text);

// Returns whether two texts are canonically equivalent ("é" written as one
// scalar equals "e" followed by a combining acute accent).
bool isEqual(std::string_view text, std::string_view other);

// Returns the canonical composition (NFC) of `text`: canonically equivalent
// texts give the same bytes, so it serves as their common hash key.
std::string precomposedStringWithCanonicalMapping(std::string_view text);

// Returns `text` with the full Unicode lower-case mapping of the root locale
// ("CTRL" gives "ctrl").
std::string lowercased(std::string_view text);

// Returns whether every character of `text` is whitespace (by its first
// scalar's Unicode White_Space property); the empty text is blank.
bool isBlank(std::string_view text);

// Skips the leading characters that `droppingPrefix` accepts, then returns
// the line that the first refused character opens: up to, not including,
// the next newline character, or to the end of the text. Returns nothing
// when every character was skipped or the text is empty. The opening
// character itself is never tested for being a newline.
std::optional<std::string_view> firstLine(std::string_view text,
                                          const std::function<bool(const Character&)>& droppingPrefix);

// Returns `text` without one trailing "/". The empty text and a text of one
// character (the root path "/" included) are returned whole; only one slash
// is removed ("a//" gives "a/").
std::string_view trimmingTrailingSlash(std::string_view text);

// Joins `components` onto `path`, in order, with "/" as the separator: when
// `path` ends with "/" and the component begins with "/", one of them is
// dropped; when neither has one, one is added. No other normalisation: the
// empty path joined with "b" gives "/b", "a" joined with "" gives "a/", and
// "a//" joined with "/b" gives "a//b".
void appendPathComponents(std::string& path, std::initializer_list<std::string_view> components);

template <class... Components>
void appendPath(std::string& path, const Components&... components) {
  appendPathComponents(path, {std::string_view(components)...});
}

// Returns a new string: `path` with `components` joined on as `appendPath`
// does.
template <class... Components>
std::string appendingPath(std::string_view path, const Components&... components) {
  std::string result(path);
  appendPathComponents(result, {std::string_view(components)...});
  return result;
}

// Returns true when `other` is empty; otherwise whether the lower-case form
// of `text` holds the lower-case form of `other` as a run of whole
// characters (full Unicode lower-case mapping; canonically equivalent
// characters match).
bool containsCaseInsensitive(std::string_view text, std::string_view other);

}  // namespace tolvane
