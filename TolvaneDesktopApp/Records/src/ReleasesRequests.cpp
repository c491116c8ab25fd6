#include "TolvaneDesktopApp/Records/ReleasesRequests.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Status = ReleasesCheckForUpdatesRequestOutput::Status;

constexpr RawTextTable<Status, 5> kStatuses{{{
    {Status::downloading, "downloading"},
    {Status::downloaded, "downloaded"},
    {Status::upToDate, "up_to_date"},
    {Status::noReleaseFound, "no_release_found"},
    {Status::disabledForDevelopment, "disabled_for_development"},
}}};

}  // namespace

std::string_view statusText(ServiceManagementStatus status) {
  switch (status) {
    case ServiceManagementStatus::notRegistered:
      return "notRegistered";
    case ServiceManagementStatus::enabled:
      return "enabled";
    case ServiceManagementStatus::requiresApproval:
      return "requiresApproval";
    case ServiceManagementStatus::notFound:
      break;
  }
  return "notFound";
}

void encode(Encoder& encoder, ServiceManagementStatus status) {
  encoder.singleValueContainer().encode(statusText(status));
}

std::string_view rawValue(Status value) { return kStatuses.text(value); }
std::optional<Status> fromRawValue(Tag<Status>, std::string_view text) { return kStatuses.find(text); }

}  // namespace tolvane
