/*
 * Journals that a process exchanged one method for another; it only records the fact, on the
 * world's queue.
 */
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"

namespace SimulatedDesktop {

void World::recordMethodsExchanged(pid_t pid, const std::string& method, const std::string& replacement) {
  checkOnQueue();
  record(pid, journal::kMethodsExchanged, {{"method", method}, {"with", replacement}});
}

}  // namespace SimulatedDesktop
