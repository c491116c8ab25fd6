#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneLog/ErrorSubmission.hpp"

namespace tolvane {

// What the native side replies in place of a plain error message when the
// error asks to be submitted to the crash-report service: the page or the
// backend shows the message and submits the error. Only ever encoded here:
// {"__tolvaneErrorSubmission":"once-per-day","message":"…"}, `submit` first.
struct ErrorSubmissionEnvelope {
  ErrorSubmission submit = ErrorSubmission::never;
  std::string message;
  bool operator==(const ErrorSubmissionEnvelope&) const = default;
};
BOOST_DESCRIBE_STRUCT(ErrorSubmissionEnvelope, (), (submit, message))

constexpr std::string_view codingKeyFor(Tag<ErrorSubmissionEnvelope>, std::string_view field) {
  return field == "submit" ? "__tolvaneErrorSubmission" : field;
}
constexpr TypeNameDeclaration codingTypeName(Tag<ErrorSubmissionEnvelope>) {
  return {"TolvaneIPC", "ErrorSubmissionEnvelope"};
}

// Returns the text that a reply shows for an error, or none:
// - no error: none;
// - one of the program's own errors (`TolvaneError`): its failure reason
//   without redaction (none when empty); when the error asks to be
//   submitted, the JSON of an `ErrorSubmissionEnvelope` with that text
//   instead (the plain text should the encoding fail);
// - any other error: the description of its platform form, as a reply
//   renders it: its own text when it has one, otherwise the platform's
//   default ("The operation couldn’t be completed. (<domain> error
//   <code>.)"); none when its own text is empty.
// Never fails; may run on any thread.
std::optional<std::string> underlyingErrorText(const Foundation::AnyError& error);

}  // namespace tolvane
