#include "TolvaneDesktopApp/Records/IPCClientMetadata+SystemPermission.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Permission = IPCClientMetadata::SystemPermission;
using PermissionStatus = IPCClientMetadata::SystemPermissionStatus;

constexpr RawTextTable<Permission, 13> kSystemPermissions{{{
    {Permission::accessibility, "accessibility"},
    {Permission::screenCapture, "screenCapture"},
    {Permission::calendars, "calendars"},
    {Permission::camera, "camera"},
    {Permission::microphone, "microphone"},
    {Permission::contacts, "contacts"},
    {Permission::reminders, "reminders"},
    {Permission::desktopFolder, "desktopFolder"},
    {Permission::documentsFolder, "documentsFolder"},
    {Permission::downloadsFolder, "downloadsFolder"},
    {Permission::fullDiskAccess, "fullDiskAccess"},
    {Permission::appleShortcutsAutomation, "appleShortcutsAutomation"},
    {Permission::notifications, "notifications"},
}}};

constexpr RawTextTable<PermissionStatus, 4> kSystemPermissionStatuses{{{
    {PermissionStatus::granted, "granted"},
    {PermissionStatus::denied, "denied"},
    {PermissionStatus::notDetermined, "notDetermined"},
    {PermissionStatus::restricted, "restricted"},
}}};

}  // namespace

std::string_view rawValue(Permission value) { return kSystemPermissions.text(value); }
std::optional<Permission> fromRawValue(Tag<Permission>, std::string_view text) { return kSystemPermissions.find(text); }
std::string_view rawValue(PermissionStatus value) { return kSystemPermissionStatuses.text(value); }
std::optional<PermissionStatus> fromRawValue(Tag<PermissionStatus>, std::string_view text) {
  return kSystemPermissionStatuses.find(text);
}

const std::array<Permission, 13>& allCases(Tag<Permission>) {
  static constexpr std::array<Permission, 13> kCases = [] {
    std::array<Permission, 13> cases{};
    for (std::size_t index = 0; index < cases.size(); ++index) cases[index] = kSystemPermissions.entries[index].first;
    return cases;
  }();
  return kCases;
}

}  // namespace tolvane
