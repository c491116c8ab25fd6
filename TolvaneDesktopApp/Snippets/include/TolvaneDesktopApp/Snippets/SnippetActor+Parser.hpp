#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "AppKit/NSEvent.hpp"

namespace tolvane::SnippetActor {

// One key press as the keyword parser sees it: the text it produced (maybe
// empty, maybe several characters), the modifiers held and the virtual key
// code. A plain value.
struct InputKey {
  std::string characters;
  AppKit::NSEvent::ModifierFlags modifiers;
  std::uint16_t code = 0;
  bool operator==(const InputKey&) const = default;
};

// Whether one character (an extended grapheme cluster) ends a word for the
// keyword parser: white space, a line break, "`", or punctuation other than
// "-" and "_". The injection request uses it too, to find the typed
// delimiter after a keyword.
bool isDelimiter(std::string_view character);

namespace Monitor {

// Maps a key press and the typed buffer to the new buffer and the keyword
// the key press completed. A pure value built for one set of keywords and
// matching rules; it keeps no state between key presses. Lengths are
// counted in characters (extended grapheme clusters); keywords match typed
// text by canonical equivalence, case-sensitively.
class Parser {
 public:
  struct Result {
    std::string buffer;
    // The keyword as it was given to the parser.
    std::optional<std::string> keyword;
    // The key press was the delete key.
    bool backspaced = false;
    bool operator==(const Result&) const = default;
  };

  // Returns nothing when `keywords` holds no non-empty keyword.
  static std::optional<Parser> make(const std::set<std::string>& keywords, bool requiresExactMatch,
                                    bool requiresDelimiter);

  // Returns the new buffer, the completed keyword and the delete flag for
  // `key` typed after `buffer`. No side effects.
  Result process(const InputKey& key, std::string_view buffer) const;

  // Returns the end of `text` that the limits keep: at most
  // `maxBufferCharacters` characters and `maxBufferWords` words.
  std::string trim(std::string_view text) const;

  const std::set<std::string>& keywords() const { return keywords_; }
  bool requiresExactMatch() const { return requiresExactMatch_; }
  bool requiresDelimiter() const { return requiresDelimiter_; }
  std::size_t minimumLength() const { return minimumLength_; }
  std::size_t maximumLength() const { return maximumLength_; }
  std::size_t maxBufferCharacters() const { return maxBufferCharacters_; }
  std::size_t maxBufferWords() const { return maxBufferWords_; }

  // For tests of the trimming rule alone.
  static std::string trim(std::string_view text, std::size_t maxCharacters, std::size_t maxWords);

 private:
  Parser() = default;
  // The matching steps, with the candidate `candidate`, the new buffer and
  // the delete flag.
  Result match(std::string_view candidate, std::string buffer, bool backspaced) const;
  // The keyword canonically equal to `text`, as given, or nothing.
  const std::string* lookUp(std::string_view text) const;

  std::set<std::string> keywords_;
  // The canonical composition of each keyword to the keyword as given.
  std::unordered_map<std::string, std::string> byComposition_;
  bool requiresExactMatch_ = true;
  bool requiresDelimiter_ = false;
  std::size_t minimumLength_ = 0;
  std::size_t maximumLength_ = 0;
  std::size_t maxBufferCharacters_ = 50;
  std::size_t maxBufferWords_ = 2;
};

// The virtual key code of the delete key.
inline constexpr std::uint16_t kDeleteKeyCode = 51;

}  // namespace Monitor

}  // namespace tolvane::SnippetActor
