#include "TolvaneMacOSAccessibility/CursorTarget.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "Foundation/UTF16.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::MacOSAccessibility {

using Source = XPC::InjectSnippet::CompletionSource;

namespace {

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// W: every "\n", then every "\r", removed.
std::string withoutLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '\r') result.push_back(c);
  }
  return result;
}

std::vector<AccessibilityCursorSuffixLengthCandidate> candidatesOf(
    const std::vector<CursorSuffixTextVariant>& variants) {
  struct KeyHash {
    std::size_t operator()(const AccessibilityCursorSuffixLengthCandidate::Key& key) const {
      return std::hash<std::string>{}(key.expectedSuffix) ^ std::hash<std::int64_t>{}(key.length);
    }
  };
  std::vector<AccessibilityCursorSuffixLengthCandidate> result;
  std::unordered_set<AccessibilityCursorSuffixLengthCandidate::Key, KeyHash> seen;
  for (const auto& variant : variants) {
    AccessibilityCursorSuffixLengthCandidate candidate{utf16Length(variant.text), variant.text,
                                                       variant.isTrustedHeuristic};
    // The first of equal candidates stays, with its trust flag.
    if (seen.insert(candidate.key()).second) result.push_back(std::move(candidate));
  }
  return result;
}

bool isWhiteSpace(char16_t unit) {
  return unit == 0x09 || unit == 0x0A || unit == 0x0D || unit == 0x20 || unit == 0xA0;
}

}  // namespace

bool containsLineBreak(std::string_view text) { return text.find_first_of("\n\r") != std::string_view::npos; }

std::string collapsingMarkdownLinks(std::string_view text) {
  auto glyphs = characters(text);
  std::string result;
  result.reserve(text.size());
  auto find = [&](std::size_t from, std::string_view wanted) {
    for (std::size_t index = from; index < glyphs.size(); ++index) {
      if (glyphs[index] == wanted) return index;
    }
    return glyphs.size();
  };
  std::size_t index = 0;
  while (index < glyphs.size()) {
    if (glyphs[index] == "[") {
      auto close = find(index + 1, "]");
      if (close + 1 < glyphs.size() && glyphs[close + 1] == "(") {
        auto end = find(close + 2, ")");
        if (end < glyphs.size()) {
          for (auto inner = index + 1; inner < close; ++inner) result.append(glyphs[inner]);
          index = end + 1;
          continue;
        }
      }
    }
    result.append(glyphs[index]);
    ++index;
  }
  return result;
}

std::string removingVariationSelectors(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  icu::UnicodeString kept;
  for (std::int32_t index = 0; index < unicode.length();) {
    auto scalar = unicode.char32At(index);
    bool selector = (scalar >= 0xFE00 && scalar <= 0xFE0F) || (scalar >= 0xE0100 && scalar <= 0xE01EF);
    if (!selector) kept.append(scalar);
    index = unicode.moveIndex32(index, 1);
  }
  std::string result;
  kept.toUTF8String(result);
  return result;
}

std::string normalizingLineBreaks(std::string_view text) {
  return replacingAll(replacingAll(std::string(text), "\r\n", "\n"), "\r", "\n");
}

std::int64_t utf16Length(std::string_view text) {
  return static_cast<std::int64_t>(Foundation::utf16FromUTF8(text).size());
}

CursorSplit splitAtCursor(std::string_view plainText, std::int64_t cursorOffsetFromEnd) {
  auto glyphs = characters(plainText);
  auto count = static_cast<std::int64_t>(glyphs.size());
  auto k = std::clamp<std::int64_t>(cursorOffsetFromEnd, 0, count);
  CursorSplit split;
  for (std::int64_t index = 0; index < count; ++index) {
    (index < count - k ? split.prefix : split.suffix).append(glyphs[static_cast<std::size_t>(index)]);
  }
  return split;
}

std::vector<AccessibilityCursorSuffixLengthCandidate> suffixCandidates(std::string_view expectedSuffix) {
  auto n = normalizingLineBreaks(expectedSuffix);
  auto linked = collapsingMarkdownLinks(n);
  auto v = removingVariationSelectors(n);
  auto vl = removingVariationSelectors(linked);
  return candidatesOf({
      {n, false},
      {std::string(expectedSuffix), false},
      {v, false},
      {linked, false},
      {vl, false},
      {withoutLineBreaks(n), true},
      {withoutLineBreaks(v), true},
      {withoutLineBreaks(linked), false},
      {withoutLineBreaks(vl), false},
  });
}

std::vector<AccessibilityCursorSuffixLengthCandidate> prefixCandidates(std::string_view expectedPrefix) {
  auto n = normalizingLineBreaks(expectedPrefix);
  auto linked = collapsingMarkdownLinks(n);
  auto v = removingVariationSelectors(n);
  return candidatesOf({
      {n, true},
      {v, true},
      {linked, true},
      {removingVariationSelectors(linked), true},
      {withoutLineBreaks(n), true},
      {withoutLineBreaks(v), true},
  });
}

std::optional<CursorTarget> prefixSelectionTarget(
    std::string_view value, std::int64_t selectionEnd, std::int64_t pastedLength,
    const std::vector<AccessibilityCursorSuffixLengthCandidate>& prefixes) {
  auto field = Foundation::utf16FromUTF8(value);
  auto pasteStart = std::max<std::int64_t>(selectionEnd - pastedLength, 0);
  std::optional<std::pair<std::int64_t, std::int64_t>> best;  // distance, end
  for (const auto& candidate : prefixes) {
    if (candidate.expectedSuffix.empty()) continue;
    auto wanted = Foundation::utf16FromUTF8(candidate.expectedSuffix);
    std::size_t from = 0;
    while (from <= field.size()) {
      auto at = field.find(wanted, from);
      if (at == std::u16string::npos) break;
      auto start = static_cast<std::int64_t>(at);
      auto end = start + static_cast<std::int64_t>(wanted.size());
      from = at + wanted.size();
      if (end > selectionEnd) continue;
      auto distance = std::abs(start - pasteStart);
      if (!best || distance < best->first || (distance == best->first && end > best->second)) {
        best = std::pair{distance, end};
      }
    }
  }
  if (!best) return std::nullopt;
  return CursorTarget{{best->second, 0}, Source::accessibilityPrefixSelection, true};
}

std::optional<std::int64_t> lineBreakTolerantLocation(std::string_view expectedSuffix, std::string_view shown,
                                                      std::int64_t selectionEnd) {
  auto p = Foundation::utf16FromUTF8(expectedSuffix);
  auto q = Foundation::utf16FromUTF8(shown);
  auto n = static_cast<std::int64_t>(p.size());
  auto m = static_cast<std::int64_t>(q.size());
  if (n == 0 || m == 0) return std::nullopt;
  auto at = [](const std::u16string& units, std::int64_t index) { return units[static_cast<std::size_t>(index)]; };
  std::int64_t i = n - 1;
  std::int64_t j = m - 1;
  std::int64_t skipped = 0;
  while (i >= 0) {
    if (!isWhiteSpace(at(p, i))) {
      if (j < 0 || at(q, j) != at(p, i)) return std::nullopt;
      --i;
      --j;
      continue;
    }
    while (i >= 0 && isWhiteSpace(at(p, i))) --i;
    while (j >= 0 && isWhiteSpace(at(q, j))) {
      ++skipped;
      --j;
    }
  }
  auto blanks = std::count_if(p.begin(), p.end(), isWhiteSpace);
  if (skipped < blanks) return std::nullopt;
  auto location = selectionEnd - (m - 1 - j);
  if (location < 0) return std::nullopt;
  return location;
}

std::optional<CursorTarget> cursorTarget(std::string_view plainText, std::int64_t cursorOffsetFromEnd,
                                         Foundation::CFRange postPasteSelection, const CursorFieldReader& field) {
  auto selectionEnd = postPasteSelection.location + postPasteSelection.length;
  auto split = splitAtCursor(plainText, cursorOffsetFromEnd);
  if (!split.prefix.empty()) {
    if (auto value = field.value ? field.value() : std::nullopt) {
      if (auto target =
              prefixSelectionTarget(*value, selectionEnd, utf16Length(plainText), prefixCandidates(split.prefix))) {
        return target;
      }
    }
  }
  std::vector<AccessibilityCursorSuffixLengthCandidate> kept;
  for (auto& candidate : suffixCandidates(split.suffix)) {
    if (candidate.length <= selectionEnd) kept.push_back(std::move(candidate));
  }
  if (kept.empty()) return std::nullopt;
  for (const auto& candidate : kept) {
    auto shown =
        field.stringForRange ? field.stringForRange({selectionEnd - candidate.length, candidate.length}) : std::nullopt;
    if (!shown) continue;
    if (normalizingLineBreaks(*shown) == normalizingLineBreaks(candidate.expectedSuffix)) {
      return CursorTarget{{selectionEnd - candidate.length, 0}, Source::accessibilitySuffixSelection, true};
    }
  }
  bool lineBreaks = containsLineBreak(split.suffix);
  if (lineBreaks && field.stringForRange) {
    auto window = std::min<std::int64_t>(2 * utf16Length(split.suffix) + 256, selectionEnd);
    auto shown = field.stringForRange({selectionEnd - window, window});
    if (shown && !shown->empty()) {
      if (auto location = lineBreakTolerantLocation(split.suffix, *shown, selectionEnd)) {
        return CursorTarget{{*location, 0}, Source::accessibilitySuffixSelection, true};
      }
    }
  }
  const AccessibilityCursorSuffixLengthCandidate* chosen = &kept.front();
  if (lineBreaks) {
    const AccessibilityCursorSuffixLengthCandidate* trusted = nullptr;
    for (const auto& candidate : kept) {
      if (candidate.isTrustedHeuristic && (!trusted || candidate.length < trusted->length)) trusted = &candidate;
    }
    if (trusted) chosen = trusted;
  }
  return CursorTarget{{selectionEnd - chosen->length, 0}, Source::accessibilitySuffixSelection, false};
}

}  // namespace tolvane::MacOSAccessibility
