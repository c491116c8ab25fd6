#pragma once

#include <functional>
#include <memory>

#include "Network/NWPath.hpp"

namespace Network {

// One observation of the network path; destroying it ends the deliveries
// (one already on its way may still arrive).
class NetworkPathObservation {
 public:
  virtual ~NetworkPathObservation() = default;
};

// The seam under `NWPathMonitor`: where the paths come from. `observe`
// calls `handler` with the current path first, then with each changed
// path, on a thread of the service's own (never under a lock the caller
// holds), until the observation is destroyed. Thread-safe.
class NetworkPathService {
 public:
  using Handler = std::function<void(const NWPath&)>;
  virtual ~NetworkPathService() = default;
  virtual std::unique_ptr<NetworkPathObservation> observe(Handler handler) const = 0;
};

// Installs the service behind every monitor started afterwards; a later
// call replaces it. Without one, monitors read the kernel's route netlink
// socket (`routeNetlinkPathService`).
void installNetworkPathService(std::shared_ptr<const NetworkPathService> service);
// The installed service, or the route netlink one.
std::shared_ptr<const NetworkPathService> installedNetworkPathService();

// The service of this machine: the kernel's link and address changes
// (rtnetlink's link and IPv4/IPv6 address groups) read on a worker thread
// of its own, the path computed from the interfaces that are up and
// running with an address, and told only when it changed. One per
// process, started at its first observation, never destroyed.
std::shared_ptr<const NetworkPathService> routeNetlinkPathService();

}  // namespace Network
