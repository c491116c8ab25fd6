#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "TolvaneDesktopApp/Records/IPCClientMetadata.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// The privacy permissions as the pages and the backend name them: 13 kinds,
// coded as their case names ("camera"), in this order wherever all of them
// are listed. A vocabulary of its own beside the platform wrappers'
// (`SystemPermission`): no location, and with notifications and the
// automation of the Shortcuts events application.
enum class IPCClientMetadata::SystemPermission : std::uint8_t {
  accessibility,
  screenCapture,
  calendars,
  camera,
  microphone,
  contacts,
  reminders,
  desktopFolder,
  documentsFolder,
  downloadsFolder,
  fullDiskAccess,
  appleShortcutsAutomation,
  notifications,
};

// A permission's status, coded as its case name ("granted").
enum class IPCClientMetadata::SystemPermissionStatus : std::uint8_t { granted, denied, notDetermined, restricted };

std::string_view rawValue(IPCClientMetadata::SystemPermission value);
std::optional<IPCClientMetadata::SystemPermission> fromRawValue(Tag<IPCClientMetadata::SystemPermission>,
                                                                std::string_view text);
std::string_view rawValue(IPCClientMetadata::SystemPermissionStatus value);
std::optional<IPCClientMetadata::SystemPermissionStatus> fromRawValue(Tag<IPCClientMetadata::SystemPermissionStatus>,
                                                                      std::string_view text);
// The 13 kinds in their order.
const std::array<IPCClientMetadata::SystemPermission, 13>& allCases(Tag<IPCClientMetadata::SystemPermission>);

constexpr TypeNameDeclaration codingTypeName(Tag<IPCClientMetadata::SystemPermission>) {
  return {"TolvaneDesktopApp", "IPCClientMetadata.SystemPermission"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<IPCClientMetadata::SystemPermissionStatus>) {
  return {"TolvaneDesktopApp", "IPCClientMetadata.SystemPermission.Status"};
}

// One kind's status in a snapshot, both as raw texts.
struct PermissionSnapshotEntry {
  std::string type;
  std::string status;
  bool operator==(const PermissionSnapshotEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(PermissionSnapshotEntry, (), (type, status))

// "permissions.notifyPermissionsSnapshot": every kind's status, in the
// kinds' order. Encoded only; the backend answers with no data.
struct PermissionsSnapshotRequestInput {
  std::vector<PermissionSnapshotEntry> statuses;
  bool operator==(const PermissionsSnapshotRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(PermissionsSnapshotRequestInput, (), (statuses))

constexpr TypeNameDeclaration codingTypeName(Tag<PermissionSnapshotEntry>) {
  return {"TolvaneDesktopApp", "PermissionSnapshotEntry"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<PermissionsSnapshotRequestInput>) {
  return {"TolvaneDesktopApp", "PermissionsSnapshotRequestInput"};
}

}  // namespace tolvane
