#pragma once

#include <optional>
#include <string>

#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane::Log {

// The error the logging module throws itself, always in the domain
// "kit-log" and never with a submission wish. Immutable.
class Error final : public StoredError<Error> {
 public:
  explicit Error(Message failureReason, std::optional<Message> help = std::nullopt,
                 std::optional<Message> recovery = std::nullopt, Foundation::AnyError underlying = nullptr,
                 Attachments attachments = {}, Foundation::Date timestamp = Foundation::Date::now(),
                 SourceCodeLocation location = SourceCodeLocation::current())
      : StoredError({std::move(failureReason), std::move(help), std::move(recovery), std::move(underlying),
                     std::move(attachments), timestamp, location}) {}

  std::string typeName() const override { return "TolvaneLog.Log.Error"; }
  const Domain& domain() const override;
};

}  // namespace tolvane::Log
