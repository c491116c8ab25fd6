#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

namespace tolvane::MacOSAccessibility {

// Where the caret goes after a paste, worked out from the pasted text and
// what the target field shows. Plain functions over text; offsets and
// lengths are UTF-16 units, as the field's selection counts them. The
// snippet's text and the field's value never leave these functions (no
// log line, no error text).

// One way in which a piece of the snippet may appear in the field.
struct CursorSuffixTextVariant {
  std::string text;
  bool isTrustedHeuristic = false;
  bool operator==(const CursorSuffixTextVariant&) const = default;
};

// A variant with its UTF-16 length; the same record serves the text before
// the caret mark.
struct AccessibilityCursorSuffixLengthCandidate {
  // Candidates with equal keys are duplicates.
  struct Key {
    std::int64_t length = 0;
    std::string expectedSuffix;
    bool operator==(const Key&) const = default;
  };

  std::int64_t length = 0;
  std::string expectedSuffix;
  bool isTrustedHeuristic = false;

  Key key() const { return {length, expectedSuffix}; }
  bool operator==(const AccessibilityCursorSuffixLengthCandidate&) const = default;
};

// Where to put the caret, and how that was found.
struct CursorTarget {
  Foundation::CFRange range;  // its length is always 0
  XPC::InjectSnippet::CompletionSource source = XPC::InjectSnippet::CompletionSource::accessibilitySuffixSelection;
  bool isTrusted = false;
  bool operator==(const CursorTarget&) const = default;
};

// The text helpers.
bool containsLineBreak(std::string_view text);
// "[text](target)" becomes "text"; an unmatched "[" stays.
std::string collapsingMarkdownLinks(std::string_view text);
// Drops U+FE00…U+FE0F and U+E0100…U+E01EF.
std::string removingVariationSelectors(std::string_view text);
// "\r\n", then "\r", become "\n".
std::string normalizingLineBreaks(std::string_view text);
// The number of UTF-16 units of `text`.
std::int64_t utf16Length(std::string_view text);

// The snippet split at the caret mark: the last `min(offset, characters)`
// characters (grapheme clusters) are the expected suffix, the rest the
// expected prefix.
struct CursorSplit {
  std::string prefix;
  std::string suffix;
};
CursorSplit splitAtCursor(std::string_view plainText, std::int64_t cursorOffsetFromEnd);

// The candidates, in order, duplicates (by length and text) dropped.
std::vector<AccessibilityCursorSuffixLengthCandidate> suffixCandidates(std::string_view expectedSuffix);
std::vector<AccessibilityCursorSuffixLengthCandidate> prefixCandidates(std::string_view expectedPrefix);

// The caret after the occurrence of a prefix candidate that starts closest
// to `selectionEnd − pasted length` (the later end on a tie), never one
// ending past `selectionEnd`.
std::optional<CursorTarget> prefixSelectionTarget(
    std::string_view value, std::int64_t selectionEnd, std::int64_t pastedLength,
    const std::vector<AccessibilityCursorSuffixLengthCandidate>& prefixes);

// The caret before the expected suffix when the field shows it with line
// breaks and blanks changed: `shown` is the field's text that ends at
// `selectionEnd`. The location, or nothing.
std::optional<std::int64_t> lineBreakTolerantLocation(std::string_view expectedSuffix, std::string_view shown,
                                                      std::int64_t selectionEnd);

// What the field can be asked: its value and the text of a range.
struct CursorFieldReader {
  std::function<std::optional<std::string>()> value;
  std::function<std::optional<std::string>(Foundation::CFRange)> stringForRange;
};

// The whole computation: the prefix match, the exact suffix match, the
// line-break tolerant match, then the untrusted fallback.
std::optional<CursorTarget> cursorTarget(std::string_view plainText, std::int64_t cursorOffsetFromEnd,
                                         Foundation::CFRange postPasteSelection, const CursorFieldReader& field);

}  // namespace tolvane::MacOSAccessibility
