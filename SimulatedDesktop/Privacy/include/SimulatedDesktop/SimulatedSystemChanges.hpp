#pragma once

#include <sys/types.h>

#include <memory>

#include "Network/NWPath.hpp"
#include "Network/NetworkPathService.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSystemChanges.hpp"

namespace SimulatedDesktop {

// The network path of the world: the current one first (asked at once),
// then the world's path at each "setNetwork" of its journal, on the shared
// pool. Any thread.
class SimulatedNetworkPathService final : public Network::NetworkPathService {
 public:
  explicit SimulatedNetworkPathService(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}
  std::unique_ptr<Network::NetworkPathObservation> observe(Handler handler) const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

// The platform's path of a world's record (unknown names read as "other",
// an unknown status as unsatisfied; the world refuses both).
Network::NWPath networkPath(const NetworkPathRecord& record);

// Installs the network path service over `link` and the announcer of the
// stores' changes: each "changeCalendars" and "changeContacts" of the
// world's journal is posted on the default notification centre as
// `EKEventStoreChangedNotification` and
// `CNContactStoreDidChangeNotification`, on the shared pool. A later call
// replaces the announcer.
void installSystemChanges(const std::shared_ptr<WorldLink>& link);

}  // namespace SimulatedDesktop
