#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Text helpers on UTF-8 text. Searches match whole characters (extended
// grapheme clusters) and, unless told `literal`, treat canonically
// equivalent texts as equal ("é" as one scalar matches "e" and a combining
// acute accent). Results that are part of the input are views into it.

// Options of a text comparison (the platform's compare options that the
// system uses).
struct StringCompareOptions {
  // Upper and lower case compare equal (full case folding).
  bool caseInsensitive = false;
  // Accents and other combining marks are ignored.
  bool diacriticInsensitive = false;
  // Byte for byte, without canonical equivalence (alone; with one of the
  // options above, the folded forms are compared as usual).
  bool literal = false;
};

// Returns `text` with the first occurrence of `target` replaced by
// `replacement`; `text` unchanged when there is none (or `target` is empty).
std::string replaceFirst(std::string_view text, std::string_view target, std::string_view replacement);

// Returns `text` without leading and trailing whitespace: horizontal
// tabulation and the space separators (Unicode category Zs).
std::string_view trimmingWhitespaces(std::string_view text);

// The same with whitespace and newlines: every separator (Zs, Zl, Zp),
// U+0009 to U+000D and U+0085.
std::string_view trimmingWhitespacesAndNewlines(std::string_view text);

// Returns the text after the last newline character (U+000A to U+000D,
// U+0085, U+2028, U+2029): the whole text when it has none, the empty text
// when it ends with one.
std::string_view lastLine(std::string_view text);

// Appends a line feed and then the non-empty lines of `lines` (split at line
// feeds), each indented like `text`'s last line (its leading spaces and
// tabs) and joined by line feeds.
void appendIndentedLines(std::string& text, std::string_view lines);

// Returns whether `text` begins with `prefix` under `options`; an empty
// prefix is always a beginning.
bool starts(std::string_view text, std::string_view prefix, StringCompareOptions options = {});

// Returns a lower-case ASCII slug: the text transliterated to Latin, then to
// ASCII, then lower case; ASCII letters, digits and "-" are kept, and every
// run of other characters becomes one "-" (also at the start or the end).
// "Hello, World!" gives "hello-world-"; a text that does not transliterate
// gives the empty text.
std::string slugified(std::string_view text);

// Returns `text` percent-encoded for a query value: every byte outside
// ASCII and the ASCII characters = + & : , ' " # % / < > ? @ \ ^ ` { | } [ ]
// and space are encoded ("%2B"); the rest is kept. Nothing when `text` is
// not valid UTF-8.
std::optional<std::string> safePercentEncoded(std::string_view text);

}  // namespace tolvane
