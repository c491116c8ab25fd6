#include <string>

#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

void World::recordPeerRefused(const std::string& reason) {
  checkOnQueue();
  record(0, "desktopPeerRefused", {{"reason", reason}});
}

pid_t World::applicationItself() const {
  checkOnQueue();
  return applicationItself_;
}

void World::setApplicationItself(pid_t pid) {
  checkOnQueue();
  applicationItself_ = pid;
  record(pid, "applicationItself", {{"pid", std::to_string(pid)}});
}

}  // namespace SimulatedDesktop
