#include "TolvaneFoundation/String+Helpers.hpp"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "TolvaneKit/Text/String.hpp"
#include "UTF8Scalars.hpp"

namespace tolvane {

namespace {

using utf8::forEachScalar;

bool isWhitespace(UChar32 scalar) { return scalar == 0x09 || u_charType(scalar) == U_SPACE_SEPARATOR; }

bool isNewline(UChar32 scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isWhitespaceOrNewline(UChar32 scalar) {
  if (scalar < 0) return false;
  auto type = u_charType(scalar);
  return isNewline(scalar) || scalar == 0x09 || type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR ||
         type == U_PARAGRAPH_SEPARATOR;
}

template <class Test>
std::string_view trimming(std::string_view text, Test test) {
  std::size_t first = text.size();
  std::size_t last = 0;
  forEachScalar(text, [&](UChar32 scalar, std::size_t start, std::size_t end) {
    if (test(scalar)) return;
    if (first == text.size()) first = start;
    last = end;
  });
  if (first == text.size()) return text.substr(text.size());
  return text.substr(first, last - first);
}

// The form in which characters are compared: canonical decomposition, then
// case folding and mark removal as the options ask.
icu::UnicodeString comparisonForm(std::string_view text, const StringCompareOptions& options) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfd = icu::Normalizer2::getNFDInstance(status);
  auto form = nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (options.caseInsensitive) {
    form.foldCase();
    form = nfd->normalize(form, status);
  }
  if (options.diacriticInsensitive) {
    icu::UnicodeString stripped;
    for (std::int32_t i = 0; i < form.length();) {
      UChar32 scalar = form.char32At(i);
      if (u_charType(scalar) != U_NON_SPACING_MARK) stripped.append(scalar);
      i += U16_LENGTH(scalar);
    }
    form = stripped;
  }
  return form;
}

// Returns the byte length of the run of whole characters at the start of
// `characters` whose comparison form equals `target`, or nothing.
std::optional<std::size_t> matchAt(const std::vector<std::string_view>& characters, std::size_t first,
                                   const icu::UnicodeString& target, const StringCompareOptions& options) {
  icu::UnicodeString accumulated;
  std::size_t length = 0;
  for (std::size_t i = first; i < characters.size(); ++i) {
    accumulated.append(comparisonForm(characters[i], options));
    length += characters[i].size();
    if (accumulated == target) return length;
    if (accumulated.length() >= target.length() || !target.startsWith(accumulated)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string replaceFirst(std::string_view text, std::string_view target, std::string_view replacement) {
  if (target.empty()) return std::string(text);
  StringCompareOptions options;
  auto targetForm = comparisonForm(target, options);
  auto parts = characters(text);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (auto length = matchAt(parts, i, targetForm, options)) {
      std::string result(text.substr(0, offset));
      result.append(replacement);
      result.append(text.substr(offset + *length));
      return result;
    }
    offset += parts[i].size();
  }
  return std::string(text);
}

std::string_view trimmingWhitespaces(std::string_view text) {
  return trimming(text, [](UChar32 scalar) { return scalar >= 0 && isWhitespace(scalar); });
}

std::string_view trimmingWhitespacesAndNewlines(std::string_view text) { return trimming(text, isWhitespaceOrNewline); }

std::string_view lastLine(std::string_view text) {
  std::size_t start = 0;
  forEachScalar(text, [&](UChar32 scalar, std::size_t, std::size_t end) {
    if (scalar >= 0 && isNewline(scalar)) start = end;
  });
  return text.substr(start);
}

void appendIndentedLines(std::string& text, std::string_view lines) {
  auto last = lastLine(text);
  auto indentationLength = last.find_first_not_of(" \t");
  std::string indentation(
      last.substr(0, indentationLength == std::string_view::npos ? last.size() : indentationLength));
  std::string joined;
  std::size_t start = 0;
  while (start <= lines.size()) {
    auto end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    if (end > start) {
      if (!joined.empty()) joined.push_back('\n');
      joined.append(indentation).append(lines.substr(start, end - start));
    }
    start = end + 1;
  }
  text.push_back('\n');
  text.append(joined);
}

bool starts(std::string_view text, std::string_view prefix, StringCompareOptions options) {
  if (prefix.empty()) return true;
  if (options.literal && !options.caseInsensitive && !options.diacriticInsensitive) {
    return text.substr(0, prefix.size()) == prefix;
  }
  auto parts = characters(text);
  return matchAt(parts, 0, comparisonForm(prefix, options), options).has_value();
}

std::string slugified(std::string_view text) {
  // Transliterators are not safe to share between threads: one per thread.
  thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII; Any-Lower"), UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  if (!transliterator) return {};
  auto converted = icu::UnicodeString::fromUTF8(text);
  transliterator->transliterate(converted);
  std::string transformed;
  converted.toUTF8String(transformed);

  std::string slug;
  bool mayAddSeparator = true;
  for (auto character : characters(transformed)) {
    bool kept = character.size() == 1 &&
                ((character[0] >= 'a' && character[0] <= 'z') || (character[0] >= 'A' && character[0] <= 'Z') ||
                 (character[0] >= '0' && character[0] <= '9') || character[0] == '-');
    if (kept) {
      slug.push_back(character[0]);
      mayAddSeparator = true;
    } else if (mayAddSeparator) {
      slug.push_back('-');
      mayAddSeparator = false;
    }
  }
  return slug;
}

std::optional<std::string> safePercentEncoded(std::string_view text) {
  constexpr std::string_view kAlwaysEncoded = "=+&:,'\"#%/<>?@\\^`{|}[] ";
  if (!utf8::isValid(text)) return std::nullopt;
  constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && kAlwaysEncoded.find(c) == std::string_view::npos) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace tolvane
