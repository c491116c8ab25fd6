#include "AppKit/NSSpellChecker.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// Never destroyed: a pool thread may still read it while the process exits.
std::atomic<std::shared_ptr<const SpellCheckingService>>& installedSpellChecking() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const SpellCheckingService>>> service;
  return *service;
}

// The UTF-16 length of the UTF-8 sequence led by `lead`: two for a scalar
// past the basic plane.
std::int64_t utf16Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The part of `text` in `range` (UTF-16 units), or nothing when the range
// is not the text's or splits a scalar.
std::optional<std::string_view> substring(std::string_view text, Foundation::CFRange range) {
  if (range.location < 0 || range.length < 0) return std::nullopt;
  std::int64_t units = 0;
  std::optional<std::size_t> begin;
  std::optional<std::size_t> end;
  std::size_t index = 0;
  while (true) {
    if (!begin && units == range.location) begin = index;
    if (begin && units - range.location == range.length) {
      end = index;
      break;
    }
    if (index >= text.size() || units > range.location + range.length) break;
    units += utf16Units(static_cast<unsigned char>(text[index]));
    ++index;
    while (index < text.size() && isContinuation(static_cast<unsigned char>(text[index]))) ++index;
  }
  if (!begin || !end) return std::nullopt;
  return text.substr(*begin, *end - *begin);
}

}  // namespace

void installSpellCheckingService(std::shared_ptr<const SpellCheckingService> service) {
  installedSpellChecking().store(std::move(service));
}

NSSpellChecker& NSSpellChecker::sharedSpellChecker() {
  // Stateless and trivially destroyed: safe to reach at exit.
  static NSSpellChecker checker;
  return checker;
}

std::optional<std::vector<std::string>> NSSpellChecker::completionsForPartialWordRange(
    Foundation::CFRange range, std::string_view string, const std::optional<std::string>& language,
    std::int64_t /*documentTag*/) const {
  auto word = substring(string, range);
  auto service = installedSpellChecking().load();
  if (!word || language || !service) return std::nullopt;
  return service->completions(*word);
}

std::optional<std::vector<std::string>> NSSpellChecker::guessesForWordRange(Foundation::CFRange range,
                                                                            std::string_view string,
                                                                            const std::optional<std::string>& language,
                                                                            std::int64_t /*documentTag*/) const {
  auto word = substring(string, range);
  auto service = installedSpellChecking().load();
  if (!word || language || !service) return std::nullopt;
  return service->guesses(*word);
}

}  // namespace AppKit
