/*
 * Splits UTF-8 text into word tokens through a replaceable engine. A tagger checks the scheme
 * against its own list, asks the engine installed at that moment, and filters the returned ranges
 * before they are enumerated. The default engine walks ICU's word boundaries and leaves every tag
 * empty. Taggers share the installed engine, whose lock is released before tagging begins.
 */
#include "NaturalLanguage/NLTagger.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <mutex>

#include "Foundation/NoDestructor.hpp"

namespace NaturalLanguage {

namespace {

// The lock is held only to copy or swap the pointer.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<TaggingEngine> engine = std::make_shared<WordBoundaryTaggingEngine>();
};

// Never destroyed: a tagger on a pool thread at exit still finds it.
Installed& installed() {
  static Foundation::NoDestructor<Installed> state;
  return *state;
}

// Whether every code point of the UTF-8 range is of the kind tested.
template <class Test>
bool allCodePoints(std::string_view text, Test test) {
  std::int32_t index = 0;
  auto length = static_cast<std::int32_t>(text.size());
  while (index < length) {
    UChar32 point = 0;
    U8_NEXT(text.data(), index, length, point);
    // Ill-formed bytes decode to a negative value, so a piece holding them counts as neither white
    // space nor punctuation and is kept.
    if (point < 0 || !test(point)) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<TaggingEngine> taggingEngine() {
  std::lock_guard lock(installed().mutex);
  return installed().engine;
}

void installTaggingEngine(std::shared_ptr<TaggingEngine> engine) {
  if (!engine) engine = std::make_shared<WordBoundaryTaggingEngine>();
  std::lock_guard lock(installed().mutex);
  // The parameter now holds the old engine. It outlives the lock guard, so if this was the last
  // reference the engine is destroyed outside the lock.
  installed().engine.swap(engine);
}

std::vector<NLTaggedToken> WordBoundaryTaggingEngine::tags(std::string_view text, NLTokenUnit /*unit*/,
                                                           NLTagScheme /*scheme*/, NLTaggerOptions options) {
  std::vector<NLTaggedToken> tokens;
  if (text.empty()) return tokens;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !words) return tokens;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return tokens;
  words->setText(utext, status);
  std::int32_t start = words->first();
  // Each piece runs from one boundary to the next: "Hi, you" gives bytes 0-2, 2-3, 3-4 and 4-7.
  // With punctuation and white space omitted, the pieces at offsets 0 and 4 remain.
  for (std::int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
    // With UTF-8 text the iterator's positions are byte offsets.
    auto offset = static_cast<std::size_t>(start);
    auto length = static_cast<std::size_t>(end - start);
    auto piece = text.substr(offset, length);
    bool whitespace = allCodePoints(piece, [](UChar32 point) { return u_isUWhiteSpace(point) != 0; });
    bool punctuation = allCodePoints(piece, [](UChar32 point) { return u_ispunct(point) != 0; });
    if (whitespace && (options.rawValue & NLTaggerOptions::omitWhitespace) != 0) continue;
    if (punctuation && (options.rawValue & NLTaggerOptions::omitPunctuation) != 0) continue;
    tokens.push_back(NLTaggedToken{offset, length, std::nullopt});
  }
  utext_close(utext);
  return tokens;
}

std::vector<NLTaggedToken> NLTagger::tokens(NLTokenUnit unit, NLTagScheme scheme, NLTaggerOptions options) const {
  if (std::find(schemes_.begin(), schemes_.end(), scheme) == schemes_.end()) return {};
  auto tokens = taggingEngine()->tags(text_, unit, scheme, options);
  // An engine's range past the text is dropped, never read.
  std::erase_if(tokens, [this](const NLTaggedToken& token) {
    // Subtracting avoids the wrap that offset + length could have, and the first test keeps the
    // subtraction from going below zero. In a text of 10 bytes, offset 8 allows a length up to 2.
    return token.offset > text_.size() || token.length > text_.size() - token.offset;
  });
  return tokens;
}

}  // namespace NaturalLanguage
