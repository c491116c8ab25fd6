#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

class World;

// The world's service manager: the login item, launch agents and launch
// daemons of its processes, with scripted statuses and failures. A part of
// the world (`World::serviceManager()`), on its queue only (checked).
class WorldServiceManager {
 public:
  explicit WorldServiceManager(World& world) : world_(world) {}
  WorldServiceManager(const WorldServiceManager&) = delete;
  WorldServiceManager& operator=(const WorldServiceManager&) = delete;

  // Declares an agent or daemon of a process: its description is in the
  // bundle, so it is found (not registered) from now on.
  void declareService(pid_t owner, ServiceItemKind kind, std::string name);
  // Holds the item at `status` (declaring it).
  void setServiceStatus(pid_t owner, ServiceItemKind kind, std::string name, std::int64_t status);
  // The next reads of the item's status give these, in order, then the held
  // status again.
  void scriptServiceStatuses(pid_t owner, ServiceItemKind kind, std::string name, std::vector<std::int64_t> statuses);
  // A registration of the item leaves it at `status` (enabled unless set;
  // requires approval for an item the user must approve).
  void setServiceStatusAfterRegistration(pid_t owner, ServiceItemKind kind, std::string name, std::int64_t status);
  // The next call of `operation` on the item fails with the service
  // manager's error `code` and changes nothing.
  void failNextServiceCall(pid_t owner, ServiceItemKind kind, std::string name, ServiceOperation operation,
                           std::int64_t code);
  // The item's status: a scripted one first, else the held one; an
  // undeclared agent or daemon is not found, an unknown main application
  // not registered.
  std::int64_t serviceStatus(pid_t owner, ServiceItemKind kind, const std::string& name);
  // Registers the item: it takes its status after registration. Returns
  // the error code, or nothing on success. An undeclared agent or daemon
  // fails with `kServiceErrorJobPlistNotFound`.
  std::optional<std::int64_t> registerService(pid_t owner, ServiceItemKind kind, const std::string& name);
  // Unregisters the item: it is not registered afterwards. Returns the
  // error code, or nothing on success; an item that is not registered
  // fails with `kServiceErrorJobNotFound`.
  std::optional<std::int64_t> unregisterService(pid_t owner, ServiceItemKind kind, const std::string& name);
  // Records that a process showed the login-item settings.
  void openLoginItemsSettings(pid_t requester);
  // Every item the world knows, by owner, kind and name.
  std::vector<ServiceItem> serviceItems() const;

 private:
  struct ServiceKey {
    pid_t owner = 0;
    ServiceItemKind kind = ServiceItemKind::agent;
    std::string name;
    auto operator<=>(const ServiceKey&) const = default;
  };
  struct ServiceState {
    ServiceItem item;
    std::deque<std::int64_t> scripted;
    std::int64_t afterRegistration = kServiceEnabled;
    std::map<ServiceOperation, std::deque<std::int64_t>> failures;
  };
  ServiceState& serviceState(pid_t owner, ServiceItemKind kind, const std::string& name);

  World& world_;
  std::map<ServiceKey, ServiceState> services_;
};

}  // namespace SimulatedDesktop
