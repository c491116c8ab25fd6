/*
 * Hands out numbered gesture connections, keeps two event masks for each, and sends simulated
 * swipes to those that want them. Requests arrive through the world's dock. A connection has to be
 * opened before its masks can be set, and the address given then is where its events go. For an
 * unknown number the setters return an error code and the getters return 0.
 */
#include "SimulatedDesktop/WorldGestures.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// The window server's code for a call about an unknown connection.
constexpr std::int32_t kIllegalArgument = 1001;

}  // namespace

// Numbers come from a counter, so a process that opens twice gets two connections with separate
// masks.
std::int32_t WorldGestures::open(pid_t pid, std::string address) {
  World::Access(world_).checkOnQueue();
  auto number = next_++;
  connections_.emplace(number, Connection{pid, std::move(address)});
  return number;
}

std::int32_t WorldGestures::setBackgroundEventMask(std::int32_t connection, std::uint32_t mask) {
  World::Access(world_).checkOnQueue();
  auto found = connections_.find(connection);
  if (found == connections_.end()) return kIllegalArgument;
  found->second.background = mask;
  return 0;
}

// Only a change between zero and non-zero is journaled: going from 0 to 4 is a hook, 4 to 6 leaves
// no entry, and 6 to 0 is an unhook. The old mask is needed for this, so it is overwritten last.
std::int32_t WorldGestures::setGestureEventSubmask(std::int32_t connection, std::uint32_t submask) {
  World::Access access(world_);
  access.checkOnQueue();
  auto found = connections_.find(connection);
  if (found == connections_.end()) return kIllegalArgument;
  auto& entry = found->second;
  if (entry.gestures == 0 && submask != 0) {
    access.record(entry.pid, journal::kGestureHooked, {{"connection", std::to_string(connection)}});
  } else if (entry.gestures != 0 && submask == 0) {
    access.record(entry.pid, journal::kGestureUnhooked, {{"connection", std::to_string(connection)}});
  }
  entry.gestures = submask;
  return 0;
}

// A result of 0 can mean an unknown connection or one with an empty mask.
std::uint32_t WorldGestures::backgroundEventMask(std::int32_t connection) const {
  World::Access(world_).checkOnQueue();
  auto found = connections_.find(connection);
  return found == connections_.end() ? 0 : found->second.background;
}

std::uint32_t WorldGestures::gestureEventSubmask(std::int32_t connection) const {
  World::Access(world_).checkOnQueue();
  auto found = connections_.find(connection);
  return found == connections_.end() ? 0 : found->second.gestures;
}

// Returns the number of connections reached, not of events: two hooked connections and three
// phases send six events and return 2. A connection gets all its phases in order before the next
// one starts, each with the same progress. With no phases, hooked connections are still counted
// though nothing is sent.
std::size_t WorldGestures::swipe(std::int64_t motion, const std::vector<std::int64_t>& phases, double progress,
                                 bool reversed) {
  World::Access access(world_);
  access.checkOnQueue();
  std::size_t sent = 0;
  for (const auto& [number, connection] : connections_) {
    if (connection.gestures == 0) continue;
    ++sent;
    for (auto phase : phases) {
      world_.callbacks()->send(connection.address, GestureEventArrived{number, motion, phase, progress, reversed});
    }
  }
  access.record(0, journal::kTrackpadSwipe,
                {{"motion", std::to_string(motion)},
                 {"phases", std::to_string(phases.size())},
                 {"connections", std::to_string(sent)}});
  return sent;
}

// Only counts and journals the restart; connections and their masks stay as they are.
void WorldGestures::restartDock(pid_t pid) {
  World::Access access(world_);
  access.checkOnQueue();
  ++dockRestarts_;
  access.record(pid, journal::kDockRestarted, {{"count", std::to_string(dockRestarts_)}});
}

std::int32_t OpenGestureConnection::handle(World& world) const { return world.dock().gestures().open(pid, callbacks); }

// The gesture flag picks which of the two masks is written; the other keeps its value.
std::int32_t SetGestureEventMask::handle(World& world) const {
  return gesture ? world.dock().gestures().setGestureEventSubmask(connection, mask)
                 : world.dock().gestures().setBackgroundEventMask(connection, mask);
}

void RestartDock::handle(World& world) const { world.dock().gestures().restartDock(pid); }

void addGestureRequests(WorldRequestTable& table) {
  table.add<OpenGestureConnection>();
  table.add<SetGestureEventMask>();
  table.add<RestartDock>();
}

}  // namespace SimulatedDesktop
