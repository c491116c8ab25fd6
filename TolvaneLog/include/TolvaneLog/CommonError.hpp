#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane {

// The error any module can throw in its own domain. Immutable once built, as
// every error is; make a new one to change a field.
template <Log::DomainType D>
class CommonError final : public Foundation::ErrorBase<CommonError<D>, TolvaneError> {
 public:
  explicit CommonError(D domain, Log::Message failureReason, std::optional<ErrorSubmission> submit = std::nullopt,
                       std::optional<Log::Message> help = std::nullopt,
                       std::optional<Log::Message> recovery = std::nullopt, Foundation::AnyError underlying = nullptr,
                       Attachments attachments = {}, Foundation::Date timestamp = Foundation::Date::now(),
                       Log::SourceCodeLocation location = Log::SourceCodeLocation::current())
      : domain_(std::move(domain)),
        location_(location),
        timestamp_(timestamp),
        submit_(submit),
        failureReason_(std::move(failureReason)),
        helpAnchor_(std::move(help)),
        recoverySuggestion_(std::move(recovery)),
        underlyingError_(std::move(underlying)),
        attachments_(std::move(attachments)) {}

  std::string typeName() const override { return "TolvaneLog.CommonError"; }
  const Log::Domain& domain() const override { return domain_; }
  const Log::SourceCodeLocation& location() const override { return location_; }
  Foundation::Date timestamp() const override { return timestamp_; }
  std::optional<ErrorSubmission> submit() const override { return submit_; }
  const Log::Message& failureReasonMessage() const override { return failureReason_; }
  const std::optional<Log::Message>& helpAnchorMessage() const override { return helpAnchor_; }
  const std::optional<Log::Message>& recoverySuggestionMessage() const override { return recoverySuggestion_; }
  const Foundation::AnyError& underlyingError() const override { return underlyingError_; }
  const Attachments& attachments() const override { return attachments_; }

 private:
  D domain_;
  Log::SourceCodeLocation location_;
  Foundation::Date timestamp_;
  std::optional<ErrorSubmission> submit_;
  Log::Message failureReason_;
  std::optional<Log::Message> helpAnchor_;
  std::optional<Log::Message> recoverySuggestion_;
  Foundation::AnyError underlyingError_;
  Attachments attachments_;
};

}  // namespace tolvane
