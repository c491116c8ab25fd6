#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The registration status of a background item (a launch agent or daemon)
// as the service management reports it, with the platform's raw values.
// The value may be one the system added later; such a value reads as
// "notFound".
enum class ServiceManagementStatus : std::int64_t {
  notRegistered = 0,
  enabled = 1,
  requiresApproval = 2,
  notFound = 3
};

// The status's text: "notRegistered", "enabled", "requiresApproval", and
// "notFound" for not found and for every other value.
std::string_view statusText(ServiceManagementStatus status);

// The argument of "releases.checkForUpdates". Encoded only.
struct ReleasesCheckForUpdatesRequestInput {
  bool userInitiated = false;
  bool operator==(const ReleasesCheckForUpdatesRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReleasesCheckForUpdatesRequestInput, (), (userInitiated))

// The backend's outcome of the check. Decoded only.
struct ReleasesCheckForUpdatesRequestOutput {
  // Snake case: "downloading", "downloaded", "up_to_date",
  // "no_release_found", "disabled_for_development".
  enum class Status : std::uint8_t { downloading, downloaded, upToDate, noReleaseFound, disabledForDevelopment };
  Status status = Status::downloading;
  // Not read by the native side.
  std::optional<std::string> version;
  bool operator==(const ReleasesCheckForUpdatesRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReleasesCheckForUpdatesRequestOutput, (), (status, version))

// The reply of "releases.getUpdaterBackgroundItemStatus": the updater's
// launch agent ("Updater.plist") and privileged daemon
// ("Updater-Daemon.plist"), each written as its status text, and whether
// this process can replace the main bundle in place. Encoded only.
struct ReleasesGetUpdaterBackgroundItemStatusRequestOutput {
  ServiceManagementStatus agentStatus = ServiceManagementStatus::notFound;
  ServiceManagementStatus daemonStatus = ServiceManagementStatus::notFound;
  bool bundleReplaceable = false;
  bool operator==(const ReleasesGetUpdaterBackgroundItemStatusRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReleasesGetUpdaterBackgroundItemStatusRequestOutput, (),
                      (agentStatus, daemonStatus, bundleReplaceable))

// A status is written as its text (no reading side).
void encode(Encoder& encoder, ServiceManagementStatus status);

std::string_view rawValue(ReleasesCheckForUpdatesRequestOutput::Status value);
std::optional<ReleasesCheckForUpdatesRequestOutput::Status> fromRawValue(
    Tag<ReleasesCheckForUpdatesRequestOutput::Status>, std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<ReleasesCheckForUpdatesRequestOutput>) {
  return {"TolvaneDesktopApp", "ReleasesCheckForUpdatesRequestOutput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<ReleasesCheckForUpdatesRequestOutput::Status>) {
  return {"TolvaneDesktopApp", "ReleasesCheckForUpdatesRequestOutput.Status"};
}

}  // namespace tolvane
