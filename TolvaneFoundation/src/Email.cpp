/*
 * Picks random example addresses and checks whether a text has the shape of an email address.
 */
#include "TolvaneFoundation/Email.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>

namespace tolvane::Email {

std::string_view random() {
  std::random_device device;
  // Both ends are inclusive, hence the minus one; an empty kExamples would make it wrap around.
  std::uniform_int_distribution<std::size_t> index(0, kExamples.size() - 1);
  return kExamples[index(device)];
}

bool isValid(std::string_view text) {
  if (text.empty()) return false;
  // Compiled once; a compiled pattern may serve every thread, each call
  // making its own matcher.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64})"), 0, parseError, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
  }();
  // If the pattern failed to compile, each text is reported invalid.
  if (!pattern) return false;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string without copying it, so it must be declared first and outlive
  // the matcher.
  auto input = icu::UnicodeString::fromUTF8(text);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status)) return false;
  bool matches = matcher->matches(status);
  return U_SUCCESS(status) && matches;
}

}  // namespace tolvane::Email
