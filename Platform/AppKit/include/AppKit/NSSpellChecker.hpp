#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"

namespace AppKit {

// The seam behind the system spell checker: the words that complete a
// partial word, in the checker's order, and its guesses for a word it may
// not know, best first. Any thread.
class SpellCheckingService {
 public:
  virtual ~SpellCheckingService() = default;
  virtual std::vector<std::string> completions(std::string_view partialWord) const = 0;
  virtual std::vector<std::string> guesses(std::string_view word) const = 0;
};

// Installs the service; swapped atomically, never destroyed. Without one
// the checker knows no word.
void installSpellCheckingService(std::shared_ptr<const SpellCheckingService> service);

// The shared spell checker. Ranges count UTF-16 units; a range that is not
// one of the text's, or a language the checker has not (any but none,
// which picks automatically), gives nothing.
class NSSpellChecker {
 public:
  static NSSpellChecker& sharedSpellChecker();

  std::optional<std::vector<std::string>> completionsForPartialWordRange(Foundation::CFRange range,
                                                                         std::string_view string,
                                                                         const std::optional<std::string>& language,
                                                                         std::int64_t documentTag) const;
  std::optional<std::vector<std::string>> guessesForWordRange(Foundation::CFRange range, std::string_view string,
                                                              const std::optional<std::string>& language,
                                                              std::int64_t documentTag) const;
};

}  // namespace AppKit
