#pragma once

#include <string>

#include "Foundation/Error.hpp"

namespace tolvane {

// The binding layer's own error: a malformed buffer, an unexpected call
// status, a stale handle or a panic inside the core library.
class BindingInternalError : public Foundation::ErrorBase<BindingInternalError> {
 public:
  enum class Case {
    bufferOverflow,
    incompleteData,
    unexpectedOptionalTag,
    unexpectedEnumCase,
    unexpectedNullPointer,
    unexpectedHostCallStatusCode,
    unexpectedHostCallError,
    unexpectedStaleHandle,
    hostPanic,
  };

  explicit BindingInternalError(Case value) : case_(value) {}
  static BindingInternalError hostPanic(std::string message) {
    BindingInternalError error(Case::hostPanic);
    error.message_ = std::move(message);
    return error;
  }

  Case value() const { return case_; }
  // The panic's message (hostPanic only).
  const std::string& message() const { return message_; }

  std::string typeName() const override { return "TolvaneHostShared.BindingInternalError"; }
  std::int64_t errorCode() const override;
  std::optional<std::string> errorDescription() const override;
  // The plain text form: the case name, or hostPanic(message: "...").
  std::string debugDescription() const override;

  bool operator==(const BindingInternalError& other) const {
    return case_ == other.case_ && message_ == other.message_;
  }

 private:
  Case case_;
  std::string message_;
};

// Returns the debug form of a text: in double quotes, with backslashes,
// double quotes and control characters escaped.
std::string debugQuoted(std::string_view text);

}  // namespace tolvane
