/*
 * Turns request values into calls on the world's service manager, launch services, Dock and
 * distributed notifications. A handle method passes its request's own fields to one of these parts
 * and returns the answer unchanged, so the rules and failures live in those parts. The request
 * types become known to a table through addServiceRequests, and service kinds are read from text
 * by fromRawValue.
 */
#include "SimulatedDesktop/WorldServiceRequests.hpp"

#include <array>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktop/WorldServiceManager.hpp"

namespace SimulatedDesktop {

// Parses by trying rawValue on the known kinds, so the spelling is kept in one place. The match is
// exact: "daemon" gives a kind, while "Daemon" or an empty text gives nothing. A new kind has to
// be added to this array as well as to rawValue.
std::optional<ServiceItemKind> fromRawValue(tolvane::Tag<ServiceItemKind>, std::string_view text) {
  for (auto kind : std::array{ServiceItemKind::mainApp, ServiceItemKind::agent, ServiceItemKind::daemon}) {
    if (rawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

std::int64_t ServiceStatus::handle(World& world) const { return world.serviceManager().serviceStatus(pid, kind, name); }

// The optional holds an error code, so an empty answer is the successful one. UnregisterService
// follows the same convention.
std::optional<std::int64_t> RegisterService::handle(World& world) const {
  return world.serviceManager().registerService(pid, kind, name);
}

std::optional<std::int64_t> UnregisterService::handle(World& world) const {
  return world.serviceManager().unregisterService(pid, kind, name);
}

void OpenLoginItemsSettings::handle(World& world) const { world.serviceManager().openLoginItemsSettings(pid); }

std::vector<std::string> ApplicationsForItem::handle(World& world) const {
  return world.launchServices().applicationsFor(item, roles);
}

std::optional<std::string> DefaultApplicationForItem::handle(World& world) const {
  return world.launchServices().defaultApplicationFor(item, roles);
}

std::vector<MetadataIndexItem> MetadataQuery::handle(World& world) const {
  return world.launchServices().indexItems(queryText);
}

std::optional<MetadataIndexItem> MetadataItem::handle(World& world) const {
  return world.launchServices().indexItem(path);
}

void SendDockNotification::handle(World& world) const { world.dock().receive(name, pid); }

void PostDistributedNotification::handle(World& world) const {
  world.distributedNotifications().post({pid, name, object, userInfo});
}

void ObserveDistributedNotifications::handle(World& world) const {
  world.distributedNotifications().observe(pid, callbacks, name);
}

// Lists the same request types whose handle methods are defined above; a new request needs both
// its handle and a line here.
void addServiceRequests(WorldRequestTable& table) {
  table.add<ServiceStatus>();
  table.add<RegisterService>();
  table.add<UnregisterService>();
  table.add<OpenLoginItemsSettings>();
  table.add<ApplicationsForItem>();
  table.add<DefaultApplicationForItem>();
  table.add<MetadataQuery>();
  table.add<MetadataItem>();
  table.add<SendDockNotification>();
  table.add<PostDistributedNotification>();
  table.add<ObserveDistributedNotifications>();
}

}  // namespace SimulatedDesktop
