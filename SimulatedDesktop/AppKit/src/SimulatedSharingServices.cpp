#include "SimulatedDesktop/SimulatedSharingServices.hpp"

#include <cstdint>

#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

std::vector<std::string> SimulatedSharingServices::proposedServices(const std::vector<std::string>& kinds) const {
  return link_->query(ProposedSharingServices{kinds});
}

bool SimulatedSharingServices::share(const std::string& title, std::size_t count) const {
  return link_->query(ShareItems{self_, title, static_cast<std::uint64_t>(count)});
}

}  // namespace SimulatedDesktop
