#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSSpellChecker.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The spell checker over the world's word list ("spellingWords"):
// completions are the words that begin with the partial word ignoring case
// (ICU's folding), in the list's order; guesses are the words within two
// edits of the word ignoring case (insertions, deletions, substitutions and
// swaps of neighbours, by whole characters), nearest first, then in the
// list's order, the word itself left out. Any thread.
class SimulatedSpellChecker final : public AppKit::SpellCheckingService {
 public:
  SimulatedSpellChecker(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {}
  std::vector<std::string> completions(std::string_view partialWord) const override;
  std::vector<std::string> guesses(std::string_view word) const override;

  // How many edits apart two texts are (optimal string alignment), counted
  // no further than `limit` + 1.
  static std::size_t editDistance(std::string_view text, std::string_view other, std::size_t limit);

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
