#pragma once

#include <string>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane {
class DecodingError;
class EncodingError;
}  // namespace tolvane

namespace tolvane::Log {

// Error reports: the rows a human reads in a crash report or a log file. With
// `redact` set, texts that may carry personal data go through the shared
// redactor. No report fails; nested reports stop at `kMaxErrorNestingDepth`.

// The report of a `TolvaneError`: "Reason", "Time", then (only without
// redaction) "Domain" and "Code location", then "Help", "Recovery" and
// "Underlying" when present, then the error type's own rows
// (`TolvaneError::appendReportRows`).
CoreFoundation::PropertyList::Dictionary serializeForLogMetadata(const TolvaneError& error, bool redact);

// The report of a platform error: "Domain", "Code", "Description", "Reason"
// and "Recovery" when present, and "User Info" when it has an entry.
CoreFoundation::PropertyList::Dictionary nsErrorReport(const Foundation::NSError& error, bool redact);

// The report of a cancelled task: "Asynchronous task was cancelled".
CoreFoundation::PropertyList cancellationReport();

// The error form of an error in an underlying position: a `TolvaneError`'s
// report, else the platform error report of its platform form.
CoreFoundation::PropertyList errorForm(const Foundation::Error& error, bool redact);

// What a coding error's report needs, so that the report texts do not depend
// on the coder's own types. `codingErrorFacts` fills them from TolvaneKit's
// `DecodingError` and `EncodingError`, whose metadata form (as a metadata
// value, or in a user info under a key other than the underlying-error keys)
// is their own report; in an underlying position they are written through
// their platform error form.
struct CodingErrorFacts {
  enum class Case { typeMismatch, valueNotFound, keyNotFound, dataCorrupted, invalidValue, other };
  Case kind = Case::other;
  // The module-qualified name of the expected type (type mismatch, value not found).
  std::string expectedType;
  // The key's text value (key not found).
  std::string key;
  // The textual description of the value (invalid value).
  std::string value;
  // The text values of the context's coding path.
  std::vector<std::string> codingPath;
  // The context's debug description.
  std::string debugDescription;
  Foundation::AnyError underlyingError;
  // The localized description, for the cases without a report of their own.
  std::string localizedDescription;
  // The platform form, for encoding errors without a report of their own.
  Foundation::AnyError platformError;
};

// The report of a decoding error: "Reason" and the case's row, then "Coding
// path", "Description" and "Underlying error". No text is redacted; only the
// nested underlying report sees the flag.
CoreFoundation::PropertyList::Dictionary decodingErrorReport(const CodingErrorFacts& facts, bool redact);
// The report of an encoding error: an invalid value's rows, or the platform
// error report of any other case.
CoreFoundation::PropertyList::Dictionary encodingErrorReport(const CodingErrorFacts& facts, bool redact);

// Returns the report facts of a decoding error: its case, the expected type's
// module-qualified name or the key, the coding path's texts, the debug
// description and the underlying error.
CodingErrorFacts codingErrorFacts(const DecodingError& error);
// Returns the report facts of an encoding error (an invalid value).
CodingErrorFacts codingErrorFacts(const EncodingError& error);

}  // namespace tolvane::Log
