#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane {

// The error any module can throw in its own domain. Immutable once built, as
// every error is; make a new one to change a field.
template <Log::DomainType D>
class CommonError final : public StoredError<CommonError<D>> {
 public:
  explicit CommonError(D domain, Log::Message failureReason, std::optional<ErrorSubmission> submit = std::nullopt,
                       std::optional<Log::Message> help = std::nullopt,
                       std::optional<Log::Message> recovery = std::nullopt, Foundation::AnyError underlying = nullptr,
                       Attachments attachments = {}, Foundation::Date timestamp = Foundation::Date::now(),
                       Log::SourceCodeLocation location = Log::SourceCodeLocation::current())
      : StoredError<CommonError<D>>({std::move(failureReason), std::move(help), std::move(recovery),
                                     std::move(underlying), std::move(attachments), timestamp, location}),
        domain_(std::move(domain)),
        submit_(submit) {}

  std::string typeName() const override { return "TolvaneLog.CommonError"; }
  const Log::Domain& domain() const override { return domain_; }
  std::optional<ErrorSubmission> submit() const override { return submit_; }

 private:
  D domain_;
  std::optional<ErrorSubmission> submit_;
};

}  // namespace tolvane
