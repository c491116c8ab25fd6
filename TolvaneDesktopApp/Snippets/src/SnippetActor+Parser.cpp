#include "TolvaneDesktopApp/Snippets/SnippetActor+Parser.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "TolvaneKit/Text/String.hpp"

namespace tolvane::SnippetActor {
namespace {

using Characters = std::vector<std::string_view>;

// The first Unicode scalar of a character; U+FFFD for malformed text.
UChar32 firstScalarOf(std::string_view character) {
  if (character.empty()) return 0xFFFD;
  std::int32_t offset = 0;
  UChar32 scalar = 0;
  U8_NEXT(character.data(), offset, static_cast<std::int32_t>(character.size()), scalar);
  return scalar < 0 ? 0xFFFD : scalar;
}

bool isGrave(std::string_view character) { return character == "`"; }

bool isPunctuation(UChar32 scalar) { return (U_GET_GC_MASK(scalar) & U_GC_P_MASK) != 0; }

// A letter, a number, or a symbol (math, currency, modifier, other) other
// than "`".
bool isWordCharacter(std::string_view character) {
  if (isGrave(character)) return false;
  auto mask = U_GET_GC_MASK(firstScalarOf(character));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_S_MASK)) != 0;
}

bool isQuote(std::string_view character) {
  return character == "'" || character == "\"" || character == "\u2018" || character == "\u2019" ||
         character == "\u201C" || character == "\u201D";
}

bool isJoiner(std::string_view character) { return character == "-" || character == "_"; }

bool isWhitespaceOrNewline(UChar32 scalar) {
  if (u_hasBinaryProperty(scalar, UCHAR_WHITE_SPACE)) return true;
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// Typed text that may be part of a keyword: word characters and
// punctuation other than the quotes.
bool isWordLike(std::string_view character) {
  if (isWordCharacter(character)) return true;
  return isPunctuation(firstScalarOf(character)) && !isQuote(character);
}

// Ends a word when words are counted.
bool isSeparator(std::string_view character) {
  if (isQuote(character)) return true;
  return !isWordCharacter(character) && !isPunctuation(firstScalarOf(character));
}

std::size_t wordCount(std::string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  for (auto character : characters(text)) {
    bool separator = isSeparator(character);
    if (!separator && !inWord) ++words;
    inWord = !separator;
  }
  return words;
}

// The text of `chars` from `begin` to the end.
std::string join(const Characters& chars, std::size_t begin, std::size_t end) {
  std::string text;
  for (auto index = begin; index < end; ++index) text.append(chars[index]);
  return text;
}

std::string dropLast(std::string_view text) {
  auto chars = characters(text);
  if (chars.empty()) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(chars.back().data() - text.data())));
}

std::string_view lastCharacter(std::string_view text) {
  auto chars = characters(text);
  return chars.empty() ? std::string_view{} : chars.back();
}

}  // namespace

bool isDelimiter(std::string_view character) {
  if (character.empty()) return false;
  auto scalar = firstScalarOf(character);
  if (isWhitespaceOrNewline(scalar) || isGrave(character)) return true;
  return isPunctuation(scalar) && !isJoiner(character);
}

namespace Monitor {

std::optional<Parser> Parser::make(const std::set<std::string>& keywords, bool requiresExactMatch,
                                   bool requiresDelimiter) {
  Parser parser;
  for (const auto& keyword : keywords) {
    if (keyword.empty()) continue;
    parser.keywords_.insert(keyword);
    parser.byComposition_.emplace(precomposedStringWithCanonicalMapping(keyword), keyword);
  }
  if (parser.keywords_.empty()) return std::nullopt;
  parser.requiresExactMatch_ = requiresExactMatch;
  parser.requiresDelimiter_ = requiresDelimiter;
  std::size_t shortest = SIZE_MAX;
  std::size_t longest = 0;
  std::size_t mostWords = 0;
  for (const auto& keyword : parser.keywords_) {
    auto length = characterCount(keyword);
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
    mostWords = std::max(mostWords, wordCount(keyword));
  }
  parser.minimumLength_ = shortest;
  parser.maximumLength_ = longest;
  parser.maxBufferCharacters_ = 4 * longest > 50 ? 4 * longest : 50;
  parser.maxBufferWords_ = mostWords + 2;
  return parser;
}

const std::string* Parser::lookUp(std::string_view text) const {
  auto found = byComposition_.find(precomposedStringWithCanonicalMapping(text));
  return found == byComposition_.end() ? nullptr : &found->second;
}

std::string Parser::trim(std::string_view text) const { return trim(text, maxBufferCharacters_, maxBufferWords_); }

std::string Parser::trim(std::string_view text, std::size_t maxCharacters, std::size_t maxWords) {
  if (maxCharacters < 1 || maxWords < 1) return {};
  auto chars = characters(text);
  std::size_t counted = 0;
  std::size_t words = 0;
  bool afterWord = false;
  for (auto index = chars.size(); index-- > 0;) {
    if (counted == maxCharacters) return join(chars, index + 1, chars.size());
    ++counted;
    if (!isSeparator(chars[index])) {
      afterWord = true;
      continue;
    }
    if (afterWord) {
      if (words + 1 >= maxWords) return join(chars, index + 1, chars.size());
      ++words;
    }
    afterWord = false;
  }
  return std::string(text);
}

Parser::Result Parser::process(const InputKey& key, std::string_view buffer) const {
  using Flags = AppKit::NSEvent::ModifierFlags;
  if (key.characters.empty() || key.modifiers.contains(Flags::command()) || key.modifiers.contains(Flags::control())) {
    return {};
  }
  if (key.code == kDeleteKeyCode) {
    if (key.modifiers.contains(Flags::shift()) || key.modifiers.contains(Flags::option())) return {};
    auto next = dropLast(buffer);
    if (next.empty()) return {{}, std::nullopt, true};
    if (!requiresDelimiter_) return match(next, next, true);
    if (isDelimiter(lastCharacter(next))) return match(dropLast(next), next, true);
    return {trim(next), std::nullopt, true};
  }
  auto typed = characters(key.characters);
  bool allWordLike = std::all_of(typed.begin(), typed.end(), [](std::string_view c) { return isWordLike(c); });
  if (allWordLike) {
    std::string next(buffer);
    next.append(key.characters);
    if (!requiresDelimiter_) return match(next, next, false);
    if (isDelimiter(lastCharacter(next))) return match(dropLast(next), next, false);
    return {trim(next), std::nullopt, false};
  }
  if (typed.size() == 1 && isDelimiter(typed.front()) && !buffer.empty()) {
    std::string next(buffer);
    next.append(key.characters);
    return match(requiresDelimiter_ ? std::string(buffer) : next, next, false);
  }
  return {};
}

Parser::Result Parser::match(std::string_view candidate, std::string buffer, bool backspaced) const {
  auto chars = characters(candidate);
  auto length = chars.size();
  if (length < minimumLength_) return {std::move(buffer), std::nullopt, backspaced};
  if (length == minimumLength_) {
    const auto* keyword = lookUp(candidate);
    return {std::move(buffer), keyword ? std::optional(*keyword) : std::nullopt, backspaced};
  }
  auto first = length > maximumLength_ ? length - maximumLength_ : 0;
  auto last = length - minimumLength_;
  for (auto start = first; start <= last; ++start) {
    auto offset = static_cast<std::size_t>(chars[start].data() - candidate.data());
    const auto* keyword = lookUp(candidate.substr(offset));
    if (keyword == nullptr) continue;
    if (requiresExactMatch_ && start > 0 && !isDelimiter(chars[start - 1])) continue;
    return {std::move(buffer), *keyword, backspaced};
  }
  return {trim(buffer), std::nullopt, backspaced};
}

}  // namespace Monitor

}  // namespace tolvane::SnippetActor
