#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"

// Running AppleScript: the value codecs (AppleScript+Codecs.hpp), the two
// runners (AppleScript+Runner.hpp) and the in-process runner's error.
namespace tolvane::AppleScript {

// The five messages of a failed run, chosen by the AppleScript error number.
inline constexpr std::string_view kUnknownExecutionErrorMessage = "Unknown execution error in the AppleScript";
inline constexpr std::string_view kBadParameterValueMessage = "Bad parameter value";
inline constexpr std::string_view kSendingKeystrokesNotAllowedMessage = "Sending keystrokes is not allowed";
inline constexpr std::string_view kInvalidFunctionInvocationMessage = "Invalid function invocation";
inline constexpr std::string_view kSendingAppleEventsNotAllowedMessage = "Sending Apple Events is not allowed";

// The only error of the in-process runner (and of an argument or a text
// that cannot be encoded). It has no text of its own: a reader tells the
// failure by its case and what it carries. Immutable once built; bridges
// with the case's ordinal as its code.
class Error final : public Foundation::ErrorBase<Error> {
 public:
  enum class Case : std::uint8_t {
    // Writing the temporary script file failed (carries the file error).
    scriptWriteFailed,
    // The user script task could not be made (carries the platform error).
    scriptTaskFailed,
    // The script or the handler call failed: one of the five messages, the
    // AppleScript error number when one was found, the reported error.
    executionFailed,
    // The script text is empty.
    invalidScript,
    // A handler call names an empty handler.
    invalidFunctionName,
    // The result cannot be decoded into the requested type.
    invalidResult,
    // A handler argument cannot be encoded (an Int outside the 32-bit
    // range): refused, never narrowed.
    invalidArgument,
    // A text cannot be one string literal on one line: it holds a line
    // break that has no escape in a literal and at which a child-process
    // run splits the script (vertical tab, form feed, U+0085, U+2028,
    // U+2029). Refused, never split.
    invalidText,
  };

  static Error scriptWriteFailed(Foundation::AnyError fileSystemError);
  static Error scriptTaskFailed(Foundation::AnyError platformError);
  static Error executionFailed(std::string message, std::optional<std::int64_t> code, Foundation::AnyError underlying);
  static Error invalidScript() { return Error(Case::invalidScript); }
  static Error invalidFunctionName() { return Error(Case::invalidFunctionName); }
  static Error invalidResult() { return Error(Case::invalidResult); }
  static Error invalidArgument() { return Error(Case::invalidArgument); }
  static Error invalidText() { return Error(Case::invalidText); }

  Case value() const { return value_; }
  // The message of `executionFailed`; empty for the other cases.
  const std::string& message() const { return message_; }
  // The AppleScript error number of `executionFailed`, when one was found.
  std::optional<std::int64_t> code() const { return code_; }
  // The file error, the platform error or the reported error; none for the
  // cases that carry nothing.
  const Foundation::AnyError& underlying() const { return underlying_; }

  std::string typeName() const override { return "TolvaneMacOSUtils.AppleScript.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
  std::string debugDescription() const override;

 private:
  explicit Error(Case value, std::string message = {}, std::optional<std::int64_t> code = std::nullopt,
                 Foundation::AnyError underlying = nullptr)
      : value_(value), message_(std::move(message)), code_(code), underlying_(std::move(underlying)) {}

  Case value_;
  std::string message_;
  std::optional<std::int64_t> code_;
  Foundation::AnyError underlying_;
};

// Returns the case's name ("executionFailed").
std::string_view caseName(Error::Case value);

// The AppleScript error number of a failed run's error: the text under the
// failure-reason key of its platform form, matched against
// "\((?<code>[-0-9]+)\)$" (first match; "$" also before a final line
// break), the capture read as a signed decimal integer (one optional
// leading sign, then digits, within 64 bits). Nothing when any step fails.
std::optional<std::int64_t> errorNumber(const Foundation::Error& error);

// The message for an error number: "Bad parameter value" (−1700), "Sending
// keystrokes is not allowed" (1002), "Invalid function invocation" (−1708,
// only when a handler was called), "Sending Apple Events is not allowed"
// (−1743), else (and with no number) the unknown-error message.
std::string_view executionFailureMessage(std::optional<std::int64_t> number, bool handlerCalled);

}  // namespace tolvane::AppleScript
