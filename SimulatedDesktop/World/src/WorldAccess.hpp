#pragma once

// The world's parts' one way into the world's own state. Internal to the
// module: only the parts' sources include it.
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/WindowServerConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"

namespace SimulatedDesktop {

// What a part may do beyond the world's public members: check the queue,
// journal, deliver to a connected application, find a process, and read the
// applications, windows, screens and connections. Made on the spot from the
// part's `World&` (`World::Access(world_).record(…)`); it holds nothing of
// its own, so it never outlives the world.
class World::Access {
 public:
  explicit Access(World& world) : world_(world) {}

  void checkOnQueue() const { world_.checkOnQueue(); }
  void record(pid_t pid, const JournalKind& kind, std::map<std::string, std::string> fields = {}) const {
    world_.record(pid, kind, std::move(fields));
  }
  // Posts `event` to the connection of `pid`; false when it has none.
  bool deliver(pid_t pid, AppKit::WindowServerEvent event) const {
    return world_.applicationLayer_->deliver(pid, std::move(event));
  }
  RunningApplication* find(pid_t pid) const { return world_.find(pid); }

  // Every application, ended ones too, in launch order.
  const std::vector<RunningApplication>& applications() const { return world_.applications_; }
  // Every window, front to back, and whether each shows.
  const std::vector<Window>& windows() const { return world_.windows_; }
  std::vector<bool> shownWindows() const { return world_.shownWindows(); }
  const std::vector<Screen>& screens() const { return world_.screens_; }
  // The processes connected to the window server, and whether one is.
  std::vector<pid_t> connections() const { return world_.applicationLayer_->connectedProcesses(); }
  bool isConnected(pid_t pid) const { return world_.applicationLayer_->isConnected(pid); }

  // Tells the screens part that the window list changed (occlusion).
  void windowListChanged() const { world_.windowListChanged(); }

 private:
  World& world_;
};

}  // namespace SimulatedDesktop
