#include "TolvaneMacOSUtils/AppleScript/AppleScript+Error.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <memory>
#include <system_error>
#include <utility>

namespace tolvane::AppleScript {

namespace {

// The number at the end of a failure reason, as the platform's matcher
// finds it ("$" also matches before a final line break). Compiled once and
// never destroyed: a compiled pattern serves every thread, each call making
// its own matcher, also while the process exits.
const icu::RegexPattern* numberPattern() {
  static const icu::RegexPattern* pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::RegexPattern* compiled =
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(R"(\((?<code>[-0-9]+)\)$)"), 0, parseError, status);
    if (U_FAILURE(status)) {
      delete compiled;
      return static_cast<icu::RegexPattern*>(nullptr);
    }
    return compiled;
  }();
  return pattern;
}

// A signed decimal integer: one optional leading sign, then digits only,
// within 64 bits.
std::optional<std::int64_t> signedDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

Error Error::scriptWriteFailed(Foundation::AnyError fileSystemError) {
  return Error(Case::scriptWriteFailed, {}, std::nullopt, std::move(fileSystemError));
}

Error Error::scriptTaskFailed(Foundation::AnyError platformError) {
  return Error(Case::scriptTaskFailed, {}, std::nullopt, std::move(platformError));
}

Error Error::executionFailed(std::string message, std::optional<std::int64_t> code, Foundation::AnyError underlying) {
  return Error(Case::executionFailed, std::move(message), code, std::move(underlying));
}

std::string Error::debugDescription() const {
  std::string text = std::string(caseName(value_));
  if (value_ == Case::executionFailed) {
    text += "(\"" + message_ + "\", code: " + (code_ ? std::to_string(*code_) : std::string("nil")) + ")";
  }
  return text;
}

std::string_view caseName(Error::Case value) {
  switch (value) {
    case Error::Case::scriptWriteFailed:
      return "scriptWriteFailed";
    case Error::Case::scriptTaskFailed:
      return "scriptTaskFailed";
    case Error::Case::executionFailed:
      return "executionFailed";
    case Error::Case::invalidScript:
      return "invalidScript";
    case Error::Case::invalidFunctionName:
      return "invalidFunctionName";
    case Error::Case::invalidResult:
      return "invalidResult";
    case Error::Case::invalidArgument:
      return "invalidArgument";
    case Error::Case::invalidText:
      return "invalidText";
  }
  return "executionFailed";
}

std::optional<std::int64_t> errorNumber(const Foundation::Error& error) {
  auto platform = error.nsError();
  auto found = platform.userInfo().find(Foundation::NSLocalizedFailureReasonErrorKey);
  if (found == platform.userInfo().end()) return std::nullopt;
  const std::string* reason = found->second.text();
  if (!reason) return std::nullopt;
  const icu::RegexPattern* pattern = numberPattern();
  if (!pattern) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  auto input = icu::UnicodeString::fromUTF8(*reason);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return std::nullopt;
  bool matched = matcher->find(status);
  if (U_FAILURE(status) || !matched) return std::nullopt;
  icu::UnicodeString captured = matcher->group(1, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string text;
  captured.toUTF8String(text);
  return signedDecimal(text);
}

std::string_view executionFailureMessage(std::optional<std::int64_t> number, bool handlerCalled) {
  if (!number) return kUnknownExecutionErrorMessage;
  switch (*number) {
    case -1700:
      return kBadParameterValueMessage;
    case 1002:
      return kSendingKeystrokesNotAllowedMessage;
    case -1708:
      return handlerCalled ? kInvalidFunctionInvocationMessage : kUnknownExecutionErrorMessage;
    case -1743:
      return kSendingAppleEventsNotAllowedMessage;
    default:
      return kUnknownExecutionErrorMessage;
  }
}

}  // namespace tolvane::AppleScript
