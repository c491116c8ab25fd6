/*
 * Offers completions and spelling guesses from the word list the world holds for this process.
 * Both read the list anew on each call, so a changed dictionary takes effect at once, and both
 * compare case-folded text while returning words as the dictionary spells them. Guesses are ranked
 * by an edit distance that counts code points.
 */
#include "SimulatedDesktop/SimulatedSpellChecker.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

#include "SimulatedDesktop/WorldDictionaries.hpp"

namespace SimulatedDesktop {

namespace {

// Guesses are only made for words this long or shorter: the distance
// table grows with both lengths.
constexpr std::size_t kLongestGuessedWord = 64;
// The largest distance at which a known word is still offered as a guess.
constexpr std::size_t kGuessEdits = 2;

// Full case folding can change the length: "Straße" becomes "strasse", so the prefix "STRASS"
// matches it.
icu::UnicodeString foldedWord(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))).foldCase();
}

// The code points of a folded text.
std::vector<UChar32> codePoints(const icu::UnicodeString& text) {
  std::vector<UChar32> points;
  for (std::int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) {
    points.push_back(text.char32At(index));
  }
  return points;
}

}  // namespace

// Returns the exact distance up to the limit and limit + 1 for anything beyond it, so callers must
// read limit + 1 as "too far".
std::size_t SimulatedSpellChecker::editDistance(std::string_view text, std::string_view other, std::size_t limit) {
  auto left = codePoints(foldedWord(text));
  auto right = codePoints(foldedWord(other));
  std::size_t lengthGap = left.size() > right.size() ? left.size() - right.size() : right.size() - left.size();
  // Each missing code point costs at least one edit, so the table can be skipped: "cat" and
  // "catalog" differ by 4 in length, and a limit of 2 returns 3.
  if (lengthGap > limit) return limit + 1;
  // Three rows of the optimal-string-alignment table.
  std::vector<std::size_t> before(right.size() + 1);
  std::vector<std::size_t> previous(right.size() + 1);
  std::vector<std::size_t> current(right.size() + 1);
  // Row zero: building the first n code points from nothing takes n insertions.
  for (std::size_t column = 0; column <= right.size(); ++column) previous[column] = column;
  for (std::size_t row = 1; row <= left.size(); ++row) {
    current[0] = row;
    for (std::size_t column = 1; column <= right.size(); ++column) {
      std::size_t cost = left[row - 1] == right[column - 1] ? 0 : 1;
      current[column] = std::min({previous[column] + 1, current[column - 1] + 1, previous[column - 1] + cost});
      // Two swapped neighbours count as one edit. For "teh" and "the", row 3 and column 3 take the
      // value two rows and two columns back, 0, plus 1, where substitutions alone would give 2.
      if (row > 1 && column > 1 && left[row - 1] == right[column - 2] && left[row - 2] == right[column - 1]) {
        current[column] = std::min(current[column], before[column - 2] + 1);
      }
    }
    // Rotates the rows without copying: the finished row becomes previous, the old previous
    // becomes before, and the oldest buffer is reused and overwritten.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return std::min(previous[right.size()], limit + 1);
}

std::vector<std::string> SimulatedSpellChecker::completions(std::string_view partialWord) const {
  auto prefix = foldedWord(partialWord);
  std::vector<std::string> found;
  // An empty prefix would match the whole dictionary, so it completes to nothing.
  if (prefix.isEmpty()) return found;
  for (auto& word : link_->query(ReadDictionaries{self_}).spellingWords) {
    if (foldedWord(word).startsWith(prefix)) found.push_back(std::move(word));
  }
  return found;
}

std::vector<std::string> SimulatedSpellChecker::guesses(std::string_view word) const {
  std::vector<std::string> found;
  // The size is in bytes, and a UTF-8 code point takes up to four, so the bound is 256 bytes.
  if (word.empty() || word.size() > kLongestGuessedWord * 4) return found;
  std::vector<std::pair<std::size_t, std::string>> near;
  for (auto& known : link_->query(ReadDictionaries{self_}).spellingWords) {
    auto distance = editDistance(word, known, kGuessEdits);
    // Distance 0 means the word is already known, apart from case, and is no guess. The word is
    // moved only after it has been compared.
    if (distance >= 1 && distance <= kGuessEdits) near.emplace_back(distance, std::move(known));
  }
  // A stable sort puts closer words first and keeps the dictionary's order among equally close
  // ones.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& one, const auto& other) { return one.first < other.first; });
  found.reserve(near.size());
  for (auto& entry : near) found.push_back(std::move(entry.second));
  return found;
}

}  // namespace SimulatedDesktop
