/*
 * Keeps the world's notes on processes that stand outside the simulation's usual applications:
 * refused peers, the application itself and child agent grants. All of it must run on the world's
 * queue.
 */
#include <string>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"

namespace SimulatedDesktop {

void World::recordPeerRefused(const std::string& reason) {
  checkOnQueue();
  // No pid is passed in for a refused peer, so the event goes under 0.
  record(0, journal::kDesktopPeerRefused, {{"reason", reason}});
}

pid_t World::applicationItself() const {
  checkOnQueue();
  return applicationItself_;
}

void World::allowChildAgents(pid_t pid) {
  checkOnQueue();
  childAgentGrants_.insert(pid);
}

void World::revokeChildAgents(pid_t pid) {
  checkOnQueue();
  // One revoke ends the grant, however often it was given.
  childAgentGrants_.erase(pid);
}

bool World::allowsChildAgents(pid_t pid) const {
  checkOnQueue();
  return childAgentGrants_.contains(pid);
}

void World::setApplicationItself(pid_t pid) {
  checkOnQueue();
  applicationItself_ = pid;
  record(pid, journal::kApplicationItself, {{"pid", std::to_string(pid)}});
}

}  // namespace SimulatedDesktop
