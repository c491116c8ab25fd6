#pragma once

#include <optional>
#include <string>

#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane::Log {

// The error the logging module throws itself, always in the domain
// "kit-log" and never with a submission wish. Immutable.
class Error final : public Foundation::ErrorBase<Error, TolvaneError> {
 public:
  explicit Error(Message failureReason, std::optional<Message> help = std::nullopt,
                 std::optional<Message> recovery = std::nullopt, Foundation::AnyError underlying = nullptr,
                 Attachments attachments = {}, Foundation::Date timestamp = Foundation::Date::now(),
                 SourceCodeLocation location = SourceCodeLocation::current())
      : location_(location),
        timestamp_(timestamp),
        failureReason_(std::move(failureReason)),
        helpAnchor_(std::move(help)),
        recoverySuggestion_(std::move(recovery)),
        underlyingError_(std::move(underlying)),
        attachments_(std::move(attachments)) {}

  std::string typeName() const override { return "TolvaneLog.Log.Error"; }
  const Domain& domain() const override;
  const SourceCodeLocation& location() const override { return location_; }
  Foundation::Date timestamp() const override { return timestamp_; }
  const Message& failureReasonMessage() const override { return failureReason_; }
  const std::optional<Message>& helpAnchorMessage() const override { return helpAnchor_; }
  const std::optional<Message>& recoverySuggestionMessage() const override { return recoverySuggestion_; }
  const Foundation::AnyError& underlyingError() const override { return underlyingError_; }
  const Attachments& attachments() const override { return attachments_; }

 private:
  SourceCodeLocation location_;
  Foundation::Date timestamp_;
  Message failureReason_;
  std::optional<Message> helpAnchor_;
  std::optional<Message> recoverySuggestion_;
  Foundation::AnyError underlyingError_;
  Attachments attachments_;
};

}  // namespace tolvane::Log
