#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace SimulatedDesktop {

class World;
class WorldGestures;

// A notification sent to the Dock (the private `CoreDockSendNotification`).
struct DockNotification {
  std::string name;
  pid_t sender = 0;
  bool operator==(const DockNotification&) const = default;
};

// The Dock on the world: the recorder of the notifications it was sent
// (show the desktop, Exposé, Launchpad, Mission Control). Nothing on the
// simulated screen changes. Part of the `World`, on its queue (checked);
// reached through `World::dock`.
class WorldDock {
 public:
  explicit WorldDock(World& world);
  ~WorldDock();
  WorldDock(const WorldDock&) = delete;
  WorldDock& operator=(const WorldDock&) = delete;

  // The window server's connections that take the trackpad's dock swipes
  // over from the Dock, and the Dock's restarts (WorldGestures.hpp).
  WorldGestures& gestures();

  // Records the notification; journaled ("dockNotification") with its name.
  void receive(std::string name, pid_t sender);
  const std::vector<DockNotification>& notifications() const;

 private:
  World& world_;
  std::vector<DockNotification> notifications_;
  std::unique_ptr<WorldGestures> gestures_;
};

}  // namespace SimulatedDesktop
