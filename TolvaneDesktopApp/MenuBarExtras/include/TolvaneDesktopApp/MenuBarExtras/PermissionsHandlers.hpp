#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+SystemPermission.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission+TCCBridge.hpp"

// The 13 permission kinds' reads, requests and settings panes, and the
// three "permissions" requests over them. Pure functions of the kind and the
// system's state; nothing is kept.
namespace tolvane::SystemPermissions {

using Kind = IPCClientMetadata::SystemPermission;
using Status = IPCClientMetadata::SystemPermissionStatus;

// The kind's status now. Only "fullDiskAccess" throws (the privacy
// decision cannot be read); the folders count such a failure as denied.
// "notifications" asks the notification centre on the main actor.
Async<Status> status(Kind kind);
// Shows the system's prompt where it has one. A denied or restricted kind
// fails with its wrapper's error ("The permission is denied."); the
// automation and notifications kinds never fail.
Async<void> request(Kind kind);
// Calendars and reminders: a not-determined answer becomes granted (with a
// warning naming the kind) when the privacy database already holds a grant.
Status resolvingEventKitNotDetermined(Kind kind, Status status);
// The System Settings address of the kind; for notifications it names the
// application's own bundle.
std::optional<Foundation::URL> settingsURL(Kind kind);
// The kind's privacy service, or none (notifications).
std::optional<SystemPermission::TCCBridge::Key> tccKey(Kind kind);
// The status of a wrapper's answer.
Status status(SystemPermission::TCCBridge::AuthorizationStatus status);

}  // namespace tolvane::SystemPermissions

namespace tolvane {

// "permissions.checkPermission": the kind's status; fails only when the
// full disk access decision cannot be read.
struct PermissionsCheckPermissionHandler {
  using Input = IPCClientMetadata::SystemPermission;
  using Output = IPCClientMetadata::SystemPermissionStatus;
  static constexpr std::string_view method = "permissions.checkPermission";
  static Async<Output> handle(Input input, IPCComponent source);
};

// "permissions.requestPermission": asks for the kind and answers whether
// it is granted afterwards; a kind refused before opens its System
// Settings pane and waits up to 30 s for the grant. Always true or false.
struct PermissionsRequestPermissionHandler {
  using Input = IPCClientMetadata::SystemPermission;
  using Output = bool;
  static constexpr std::string_view method = "permissions.requestPermission";
  static Async<Output> handle(Input input, IPCComponent source);
};

// "permissions.openSystemSettings": opens the kind's System Settings pane;
// the workspace's error fails it.
struct PermissionsOpenSystemSettingsHandler {
  // The kind has no System Settings address; no text of its own.
  class InvalidURLError final : public Foundation::ErrorBase<InvalidURLError> {
   public:
    std::string typeName() const override {
      return "TolvaneDesktopApp.PermissionsOpenSystemSettingsHandler.InvalidURLError";
    }
  };
  using Input = IPCClientMetadata::SystemPermission;
  using Output = void;
  static constexpr std::string_view method = "permissions.openSystemSettings";
  static Async<void> handle(Input input, IPCComponent source);
};

}  // namespace tolvane
