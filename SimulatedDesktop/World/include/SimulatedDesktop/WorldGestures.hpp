#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldJournal.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace SimulatedDesktop {

class World;
class WorldRequestTable;

namespace journal {
// A private window-server connection asked for the trackpad's gestures
// (its gesture submask went from none to some).
inline constexpr JournalKind kGestureHooked{"gestureHooked", {"connection"}};
// It stopped asking (its gesture submask went back to none).
inline constexpr JournalKind kGestureUnhooked{"gestureUnhooked", {"connection"}};
// The user swiped on the trackpad: the motion, the number of phases and
// how many connections were sent the events.
inline constexpr JournalKind kTrackpadSwipe{"trackpadSwipe", {"motion", "phases", "connections"}};
// "killall Dock" stopped the Dock, and the system started it again.
inline constexpr JournalKind kDockRestarted{"dockRestarted", {"count"}};
}  // namespace journal

// The window server's numbers of a gesture's phases (the phase field's
// bits).
inline constexpr std::int64_t kGesturePhaseBegan = 1;
inline constexpr std::int64_t kGesturePhaseChanged = 2;
inline constexpr std::int64_t kGesturePhaseEnded = 4;
inline constexpr std::int64_t kGesturePhaseCancelled = 8;

// One dock-swipe event sent to a connection's callback address.
struct GestureEventArrived {
  static constexpr std::string_view kName = "gestureEventArrived";
  std::int32_t connection = 0;
  std::int64_t motion = 0;
  std::int64_t phase = 0;
  double progress = 0;
  bool reversed = false;
};
BOOST_DESCRIBE_STRUCT(GestureEventArrived, (), (connection, motion, phase, progress, reversed))

// The window server's private connections that ask for the trackpad's
// gesture events, and the Dock's restarts. Each connection keeps its two
// masks; a swipe goes to every connection whose gesture submask is not 0,
// one event per phase, in order. Part of the `World`, on its queue;
// reached through `WorldDock::gestures`.
class WorldGestures {
 public:
  explicit WorldGestures(World& world) : world_(world) {}
  WorldGestures(const WorldGestures&) = delete;
  WorldGestures& operator=(const WorldGestures&) = delete;

  // A new connection of process `pid`, whose events go to `address`; its
  // number (from 1 on, never reused).
  std::int32_t open(pid_t pid, std::string address);
  // Sets a mask; 0 (success), or the window server's illegal-argument code
  // for an unknown connection.
  std::int32_t setBackgroundEventMask(std::int32_t connection, std::uint32_t mask);
  std::int32_t setGestureEventSubmask(std::int32_t connection, std::uint32_t submask);
  // The masks of a connection; 0 for an unknown one.
  std::uint32_t backgroundEventMask(std::int32_t connection) const;
  std::uint32_t gestureEventSubmask(std::int32_t connection) const;

  // The user's dock swipe: one event per phase to every hooked connection.
  // Returns how many connections were sent it.
  std::size_t swipe(std::int64_t motion, const std::vector<std::int64_t>& phases, double progress, bool reversed);

  // The Dock was stopped by `pid`'s tool and starts again.
  void restartDock(pid_t pid);
  std::size_t dockRestarts() const { return dockRestarts_; }

 private:
  struct Connection {
    pid_t pid = 0;
    std::string address;
    std::uint32_t background = 0;
    std::uint32_t gestures = 0;
  };
  World& world_;
  std::map<std::int32_t, Connection> connections_;
  std::int32_t next_ = 1;
  std::size_t dockRestarts_ = 0;
};

// Opens a gesture connection for `pid` with its callback address; the
// reply is its number.
struct OpenGestureConnection {
  static constexpr std::string_view kName = "openGestureConnection";
  using Reply = std::int32_t;
  pid_t pid = 0;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(OpenGestureConnection, (), (pid, callbacks))

// Sets a connection's background event mask (`gesture` false) or gesture
// event submask (`gesture` true); the reply is the window server's code.
struct SetGestureEventMask {
  static constexpr std::string_view kName = "setGestureEventMask";
  using Reply = std::int32_t;
  std::int32_t connection = 0;
  bool gesture = false;
  std::uint32_t mask = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SetGestureEventMask, (), (connection, gesture, mask))

// The `killall` stand-in stopped the Dock on behalf of `pid`.
struct RestartDock {
  static constexpr std::string_view kName = "restartDock";
  using Reply = void;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RestartDock, (), (pid))

// Registers the gesture and Dock requests.
void addGestureRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
