#include "Graphemes.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "Foundation/FatalError.hpp"

namespace tolvane::detail {

namespace {

// A character break iterator per thread: creating one loads ICU's rules,
// and an iterator is not safe to share between threads.
icu::BreakIterator& threadCharacterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) Foundation::fatalError("ICU has no character break rules");
    return made;
  }();
  return *iterator;
}

// Whether the thread's iterator is walking a text: a walk started from a
// callback of another walk (a predicate that looks at characters) uses a
// clone of its own instead.
thread_local bool threadIteratorBusy = false;

// Points a character break iterator at `text` for the life of the object.
class GraphemeWalk {
 public:
  explicit GraphemeWalk(std::string_view text) {
    if (threadIteratorBusy) {
      owned_.reset(threadCharacterIterator().clone());
      if (!owned_) Foundation::fatalError("ICU cannot copy a break iterator");
      iterator_ = owned_.get();
    } else {
      threadIteratorBusy = true;
      usesThreadIterator_ = true;
      iterator_ = &threadCharacterIterator();
    }
    UErrorCode status = U_ZERO_ERROR;
    utext_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) iterator_->setText(utext_, status);
    if (U_FAILURE(status)) Foundation::fatalError("ICU cannot read the text");
  }
  ~GraphemeWalk() {
    if (usesThreadIterator_) {
      // Detach the shared iterator before the text it reads goes away.
      UErrorCode status = U_ZERO_ERROR;
      UText* empty = utext_openUTF8(nullptr, "", 0, &status);
      iterator_->setText(empty, status);
      utext_close(empty);
      threadIteratorBusy = false;
    }
    owned_.reset();
    utext_close(utext_);
  }
  GraphemeWalk(const GraphemeWalk&) = delete;
  GraphemeWalk& operator=(const GraphemeWalk&) = delete;

  icu::BreakIterator& iterator() { return *iterator_; }

 private:
  std::unique_ptr<icu::BreakIterator> owned_;
  icu::BreakIterator* iterator_ = nullptr;
  bool usesThreadIterator_ = false;
  UText* utext_ = nullptr;
};

}  // namespace

void forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit) {
  if (text.empty()) return;
  GraphemeWalk walk(text);
  auto& iterator = walk.iterator();
  int32_t start = iterator.first();
  for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
    if (!visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))) return;
  }
}

std::string_view firstGrapheme(std::string_view text) {
  if (text.empty()) return text;
  GraphemeWalk walk(text);
  int32_t end = walk.iterator().following(0);
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view lastGrapheme(std::string_view text) {
  if (text.empty()) return text;
  GraphemeWalk walk(text);
  int32_t start = walk.iterator().preceding(static_cast<int32_t>(text.size()));
  return text.substr(static_cast<std::size_t>(start));
}

char32_t firstScalar(std::string_view text) {
  if (text.empty()) return 0;
  int32_t offset = 0;
  UChar32 scalar = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), scalar);
  return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

std::string normalizedNFC(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) Foundation::fatalError("ICU has no NFC normaliser");
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalized = nfc->normalize(source, status);
  if (U_FAILURE(status)) Foundation::fatalError("ICU cannot normalise the text");
  std::string result;
  normalized.toUTF8String(result);
  return result;
}

}  // namespace tolvane::detail
