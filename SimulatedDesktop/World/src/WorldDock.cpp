/*
 * Gives access to the world's dock and launch services and decides what a request to quit an
 * application does. The dock makes its gestures on first use, but the dock and launch services
 * themselves are dereferenced without a check and must exist before the first call. Simulated
 * applications are ended here; others are only asked, through the application layer.
 */
#include "SimulatedDesktop/WorldDock.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldGestures.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

WorldDock::WorldDock(World& world) : world_(world) {}

// Defined here, where WorldGestures is a complete type, as deleting the gestures requires.
WorldDock::~WorldDock() = default;

WorldGestures& WorldDock::gestures() {
  World::Access(world_).checkOnQueue();
  if (!gestures_) gestures_ = std::make_unique<WorldGestures>(world_);
  return *gestures_;
}

void WorldDock::receive(std::string name, pid_t sender) {
  World::Access(world_).checkOnQueue();
  World::Access(world_).record(sender, journal::kDockNotification, {{"name", name}});
  // Moved only after the journal entry has copied the name.
  notifications_.push_back(DockNotification{std::move(name), sender});
}

const std::vector<DockNotification>& WorldDock::notifications() const {
  World::Access(world_).checkOnQueue();
  return notifications_;
}

WorldLaunchServices& World::launchServices() {
  checkOnQueue();
  return *launchServices_;
}

const WorldLaunchServices& World::launchServices() const {
  checkOnQueue();
  return *launchServices_;
}

WorldDock& World::dock() {
  checkOnQueue();
  return *dock_;
}

const WorldDock& World::dock() const {
  checkOnQueue();
  return *dock_;
}

void World::setIgnoresQuitRequests(pid_t pid, bool ignores) {
  checkOnQueue();
  if (ignores) {
    ignoresQuitRequests_.insert(pid);
  } else {
    ignoresQuitRequests_.erase(pid);
  }
}

// The request is journaled before the checks, so one for an unknown or ended pid leaves an entry
// as well. A result of true does not mean the application ended: a simulated one that ignores quit
// requests keeps running unless force is set.
bool World::requestTermination(pid_t pid, bool force, pid_t sender) {
  checkOnQueue();
  const auto* app = find(pid);
  record(pid, journal::kTerminationRequested,
         {{"force", force ? "true" : "false"}, {"sender", std::to_string(sender)}});
  if (!app || app->terminated) return false;
  if (app->simulated) {
    if (!force && ignoresQuitRequests_.contains(pid)) return true;
    terminate(pid);
    return true;
  }
  // A real process of the system is asked through its application object;
  // the world never ends it.
  if (force) return false;
  return applicationLayer_->requestQuit(pid, sender);
}

}  // namespace SimulatedDesktop
