#include "SimulatedDesktop/WorldPrivacyRequests.hpp"

#include <utility>

#include "ApplicationServices/PermissionService.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"

namespace SimulatedDesktop {

// --- Permissions --------------------------------------------------------------------

std::int64_t PermissionStatus::handle(World& world) const { return world.permissions().status(key); }

std::int32_t PrivacyPreflight::handle(World& world) const {
  // The world holds what a test set, in range or not; the 32-bit result
  // takes it as the platform's call would.
  return static_cast<std::int32_t>(world.permissions().tccStatus(key));
}

void RequestPermission::handle(World& world, std::function<void(bool)> answer) const {
  world.permissions().request(key, std::move(answer));
}

std::int32_t DeterminePermissionToAutomate::handle(World& world) const {
  // Only a running target can be asked; the platform reports it missing.
  bool found = false;
  for (const auto& application : world.runningApplications()) {
    if (application.bundleIdentifier == key.target) found = true;
  }
  if (!found) return ApplicationServices::procNotFound;
  auto& permissions = world.permissions();
  auto status = permissions.status(key);
  if (status == kTCCNotDetermined) {
    if (!askUserIfNeeded) return ApplicationServices::errAEEventWouldRequireUserConsent;
    return permissions.requestNow(key) ? 0 : ApplicationServices::errAEEventNotPermitted;
  }
  return status == kTCCAuthorized ? 0 : ApplicationServices::errAEEventNotPermitted;
}

bool RequestScreenCaptureAccess::handle(World& world) const {
  auto& permissions = world.permissions();
  bool held = permissions.status(key) == kTCCAuthorized;
  // The prompt is shown; its answer comes later, as the platform's does.
  if (!held) permissions.request(key, nullptr);
  return held;
}

// --- The unified log ----------------------------------------------------------------

std::uint64_t AddUnifiedLogReader::handle(World& world) const {
  return world.unifiedLog().addPolledReader(UnifiedLogFilter{fields, messageContains, anyOf});
}

void NextUnifiedLogEntries::handle(World& world, std::function<void(Reply)> answer) const {
  world.unifiedLog().takeEntries(reader, std::move(answer));
}

void RemoveUnifiedLogReader::handle(World& world) const { world.unifiedLog().removeReader(reader); }

void addPrivacyRequests(WorldRequestTable& table) {
  table.add<PermissionStatus>();
  table.add<PrivacyPreflight>();
  table.add<RequestPermission>();
  table.add<DeterminePermissionToAutomate>();
  table.add<RequestScreenCaptureAccess>();
  table.add<AddUnifiedLogReader>();
  table.add<NextUnifiedLogEntries>();
  table.add<RemoveUnifiedLogReader>();
}

}  // namespace SimulatedDesktop
