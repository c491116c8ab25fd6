#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

void World::recordPeerRefused(const std::string& reason) {
  checkOnQueue();
  record(0, "desktopPeerRefused", {{"reason", reason}});
}

}  // namespace SimulatedDesktop
