#pragma once

#include <optional>
#include <string_view>

namespace tolvane {

// How the raiser of an error wants it submitted to the crash-report service.
// Only carried by errors; the crash-reporter sink decides by a record's
// `Log::Submission`.
// TODO(issue 4 follow-up): code it as its raw text once the coding framework
// lands in TolvaneKit (decoding any other text fails).
enum class ErrorSubmission { never, always, oncePerDay };

// Returns "never", "always" or "once-per-day".
std::string_view rawValue(ErrorSubmission submission);
// Returns the case of a raw text (exact letter case), or none.
std::optional<ErrorSubmission> errorSubmissionFromRawValue(std::string_view text);

}  // namespace tolvane
