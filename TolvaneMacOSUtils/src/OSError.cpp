#include "TolvaneMacOSUtils/OSError.hpp"

#include <array>
#include <utility>

namespace tolvane {

namespace {

struct StatusMessage {
  std::int32_t status;
  const char* message;
};

// The status codes that the module's wrappers of platform calls meet, with
// a text of our own for each. A status that is not listed has no text.
constexpr std::array<StatusMessage, 11> kStatusMessages{{
    {-4, "The function or operation is not implemented."},
    {-50, "A parameter passed to the function was not valid."},
    {-108, "Not enough memory was available."},
    {-128, "The user cancelled the operation."},
    {-25291, "No keychain is available."},
    {-25293, "The user name or passphrase is not correct."},
    {-25299, "The item already exists in the keychain."},
    {-25300, "The item could not be found in the keychain."},
    {-25308, "User interaction is not allowed."},
    {-26276, "An internal component failed."},
    {-34018, "A required entitlement is missing."},
}};

}  // namespace

std::optional<std::string> osStatusMessage(std::int32_t status) {
  for (const auto& entry : kStatusMessages) {
    if (entry.status == status) return std::string(entry.message);
  }
  return std::nullopt;
}

namespace {

// The help text is fixed by the status, so it is looked up once, on making.
std::optional<Log::Message> statusHelp(std::int32_t status) {
  if (auto message = osStatusMessage(status)) return Log::Message(*message);
  return std::nullopt;
}

}  // namespace

OSError::OSError(std::int32_t status, Log::Message failureReason, std::optional<Log::Message> recovery,
                 Foundation::AnyError underlying, Foundation::Date timestamp, Log::SourceCodeLocation location)
    : StoredError({std::move(failureReason),
                   statusHelp(status),
                   std::move(recovery),
                   std::move(underlying),
                   {},
                   timestamp,
                   location}),
      status_(status) {}

void OSError::appendReportRows(CoreFoundation::PropertyList::Dictionary& report, bool) const {
  report.insert_or_assign("Status code", CoreFoundation::PropertyList(CoreFoundation::Number::int32(status_)));
}

}  // namespace tolvane
