#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "TolvaneMacOSUtils/Recognition/DictationContext.hpp"

namespace tolvane {

// Builds a dictation context from a text: names and terms from the
// installed linguistic tagger, links, e-mail addresses, phone numbers and
// dates from the data detector. Stateless; any thread.
struct DictationContextExtractor {
  // At most this many entries per list, but for the other terms.
  static constexpr std::size_t kListLimit = 50;
  static constexpr std::size_t kOtherTermsLimit = 30;

  // Never fails: a detector that cannot be made leaves its four lists
  // empty. `frontmostAppName` is copied as it is.
  static DictationContext make(const std::string& fromText, std::optional<std::string> frontmostAppName);
};

}  // namespace tolvane
