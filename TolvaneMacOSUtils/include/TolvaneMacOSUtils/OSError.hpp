#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

// The error of a platform call that returned a non-zero status code: the
// status, a fixed failure reason and optional recovery and underlying
// error. Its help text is the status's message from the module's own table
// of status messages, when the table has one. Immutable once built.
class OSError final : public StoredError<OSError> {
 public:
  explicit OSError(std::int32_t status, Log::Message failureReason, std::optional<Log::Message> recovery = std::nullopt,
                   Foundation::AnyError underlying = nullptr, Foundation::Date timestamp = Foundation::Date::now(),
                   Log::SourceCodeLocation location = Log::SourceCodeLocation::current());

  std::int32_t status() const { return status_; }

  std::string typeName() const override { return "TolvaneMacOSUtils.OSError"; }
  const Log::Domain& domain() const override { return domain_; }

  // Adds "Status code" (the status as a number), also when redacting.
  void appendReportRows(CoreFoundation::PropertyList::Dictionary& report, bool redact) const override;

 private:
  Log::Domains::DesktopUtils domain_;
  std::int32_t status_;
};

// Returns the message that the module's table gives for a status code, or
// nothing when the table has none. It stands in for the platform's security
// message look-up.
std::optional<std::string> osStatusMessage(std::int32_t status);

}  // namespace tolvane
