#pragma once

// The requests of the world's service manager, Launch Services, the Dock
// and distributed notifications (see `WorldRequest.hpp`), for process
// `pid`. Handlers are in `src/WorldServiceRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

// A service item's kind travels as its raw value.
std::optional<ServiceItemKind> fromRawValue(tolvane::Tag<ServiceItemKind>, std::string_view text);

// --- The service manager ----------------------------------------------------------

// The item's status, as the world holds it (a number, maybe outside the four).
struct ServiceStatus {
  static constexpr std::string_view kName = "serviceStatus";
  using Reply = std::int64_t;
  pid_t pid = 0;
  ServiceItemKind kind = ServiceItemKind::agent;
  std::string name;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ServiceStatus, (), (pid, kind, name))

// Registers the item; the reply is the error code, none on success.
struct RegisterService {
  static constexpr std::string_view kName = "registerService";
  using Reply = std::optional<std::int64_t>;
  pid_t pid = 0;
  ServiceItemKind kind = ServiceItemKind::agent;
  std::string name;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(RegisterService, (), (pid, kind, name))

// Unregisters the item; the reply is the error code, none on success.
struct UnregisterService {
  static constexpr std::string_view kName = "unregisterService";
  using Reply = std::optional<std::int64_t>;
  pid_t pid = 0;
  ServiceItemKind kind = ServiceItemKind::agent;
  std::string name;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(UnregisterService, (), (pid, kind, name))

// The process showed the login-item settings (one-way).
struct OpenLoginItemsSettings {
  static constexpr std::string_view kName = "openLoginItemsSettings";
  using Reply = void;
  pid_t pid = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(OpenLoginItemsSettings, (), (pid))

// --- Launch Services ----------------------------------------------------------------

BOOST_DESCRIBE_STRUCT(LaunchServicesItem, (), (scheme, extension, isDirectory))

// The bundle paths of the applications that open the item in `roles`.
struct ApplicationsForItem {
  static constexpr std::string_view kName = "applicationsForItem";
  using Reply = std::vector<std::string>;
  LaunchServicesItem item;
  std::uint32_t roles = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ApplicationsForItem, (), (item, roles))

// The bundle path of the item's default application in `roles`, if any.
struct DefaultApplicationForItem {
  static constexpr std::string_view kName = "defaultApplicationForItem";
  using Reply = std::optional<std::string>;
  LaunchServicesItem item;
  std::uint32_t roles = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(DefaultApplicationForItem, (), (item, roles))

BOOST_DESCRIBE_STRUCT(MetadataIndexEntry, (), (lastUsedSinceReferenceDate, displayName))
BOOST_DESCRIBE_STRUCT(MetadataIndexItem, (), (path, entry))

// The metadata index's items for a query text.
struct MetadataQuery {
  static constexpr std::string_view kName = "metadataQuery";
  using Reply = std::vector<MetadataIndexItem>;
  std::string queryText;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(MetadataQuery, (), (queryText))

// The metadata index's item of one path, if any.
struct MetadataItem {
  static constexpr std::string_view kName = "metadataItem";
  using Reply = std::optional<MetadataIndexItem>;
  std::string path;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(MetadataItem, (), (path))

// --- The Dock and distributed notifications ----------------------------------------

// A notification sent to the Dock by name (one-way).
struct SendDockNotification {
  static constexpr std::string_view kName = "sendDockNotification";
  using Reply = void;
  pid_t pid = 0;
  std::string name;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(SendDockNotification, (), (pid, name))

// A distributed notification posted by the process (one-way).
struct PostDistributedNotification {
  static constexpr std::string_view kName = "postDistributedNotification";
  using Reply = void;
  pid_t pid = 0;
  std::string name;
  std::optional<std::string> object;
  std::map<std::string, std::string> userInfo;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(PostDistributedNotification, (), (pid, name, object, userInfo))

// Tells the caller's address each later distributed notification named
// `name`, from any process (`DistributedNotificationDelivered`), until the
// address closes (one-way).
struct ObserveDistributedNotifications {
  static constexpr std::string_view kName = "observeDistributedNotifications";
  using Reply = void;
  pid_t pid = 0;
  std::string callbacks;
  std::string name;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ObserveDistributedNotifications, (), (pid, callbacks, name))

// Callback: one distributed notification as posted.
struct DistributedNotificationDelivered {
  static constexpr std::string_view kName = "distributedNotificationDelivered";
  pid_t sender = 0;
  std::string name;
  std::optional<std::string> object;
  std::map<std::string, std::string> userInfo;
};
BOOST_DESCRIBE_STRUCT(DistributedNotificationDelivered, (), (sender, name, object, userInfo))

// Adds every request above to `table`.
void addServiceRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
