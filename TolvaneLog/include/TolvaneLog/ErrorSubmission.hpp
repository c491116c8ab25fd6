#pragma once

#include <optional>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// How the raiser of an error wants it submitted to the crash-report service.
// Only carried by errors; the crash-reporter sink decides by a record's
// `Log::Submission`. Coded as its raw text; decoding any other text fails as
// corrupt data.
enum class ErrorSubmission { never, always, oncePerDay };

// Returns "never", "always" or "once-per-day".
std::string_view rawValue(ErrorSubmission submission);
// Returns the case of a raw text (exact letter case), or none.
std::optional<ErrorSubmission> errorSubmissionFromRawValue(std::string_view text);

inline std::optional<ErrorSubmission> fromRawValue(Tag<ErrorSubmission>, std::string_view text) {
  return errorSubmissionFromRawValue(text);
}
constexpr TypeNameDeclaration codingTypeName(Tag<ErrorSubmission>) { return {"TolvaneLog", "ErrorSubmission"}; }

}  // namespace tolvane
