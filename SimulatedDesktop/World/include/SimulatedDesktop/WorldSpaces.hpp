#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

class World;

// A dock swipe an application posted, decoded from the posted event: the
// gesture record of its extension data (key 4205; from macOS 27), or the
// older pair of events' fields.
struct DockSwipeRecord {
  enum class Form : std::uint8_t { gesture, legacy };
  pid_t poster = 0;
  Form form = Form::gesture;
  std::int64_t phase = 0;
  // The gesture record's progress and velocity (16.16 fixed point) and its
  // block count; the legacy event's field 129 as its progress.
  std::int64_t progress = 0;
  std::int64_t velocity = 0;
  std::int64_t blocks = 0;
  double legacyProgress = 0;
  bool operator==(const DockSwipeRecord&) const = default;
};

// The window server's spaces as its private calls answer them, the display
// UUIDs, the dock-swipe recorder and the platform version fact. The active
// space is the current space of the display in use: the screen under the
// mouse, else the first. Part of the `World`, on its queue (checked);
// reached through `World::spaces`.
class WorldSpaces {
 public:
  explicit WorldSpaces(World& world);

  // The active space; nothing without screens.
  std::optional<SpaceID> activeSpace() const;
  // A space's window-server type (0 a desktop, 2 system, 4 full screen); a
  // control may give any number, as the window server may.
  std::int32_t spaceType(SpaceID space) const;
  void setSpaceType(SpaceID space, std::int32_t type);

  // The private calls' answers as CoreFoundation values.
  CoreFoundation::PropertyList managedDisplaySpaces() const;
  CoreFoundation::PropertyList spacesForWindows(const std::vector<WindowNumber>& windows) const;
  std::optional<std::string> managedDisplayForSpace(SpaceID space) const;
  std::optional<std::string> displayUUID(DisplayID display) const;

  // The posting path's call for each posted event: a dock swipe is decoded
  // into the recorder (journaled "dockSwipe" with its form and phase).
  void eventPosted(pid_t poster, const ApplicationServices::CGEvent& event);
  const std::vector<DockSwipeRecord>& swipes() const { return swipes_; }

  // Moves the active display's current space to its next space of a
  // desktop or full-screen type to the right (positive) or left; nothing at
  // either end. The symbolic hot keys "move left a space" (79) and "move
  // right a space" (81) and every whole dock swipe (begin, change, end)
  // call it (WorldSpacesFollowing.cpp).
  void stepActiveDisplay(int direction);

  Foundation::OperatingSystemVersion platformVersion() const { return version_; }
  void setPlatformVersion(Foundation::OperatingSystemVersion version);

 private:
  World& world_;
  // Everything below: on the world's queue.
  std::map<SpaceID, std::int32_t> types_;
  std::vector<DockSwipeRecord> swipes_;
  // Per poster, the direction of the dock swipe under way (0 until its
  // change phase said).
  std::map<pid_t, int> swipeDirections_;
  // Follows the phases of a poster's swipe; its end steps the display.
  void followSwipe(const DockSwipeRecord& record);
  Foundation::OperatingSystemVersion version_;
};

// Decodes a swipe gesture record (the 68- or 96-byte little-endian form);
// nothing when the bytes are not one.
std::optional<DockSwipeRecord> decodeSwipeGesture(const std::vector<std::uint8_t>& payload);

}  // namespace SimulatedDesktop
