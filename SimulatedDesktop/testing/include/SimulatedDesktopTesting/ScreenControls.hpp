#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"

namespace SimulatedDesktop::testing {

// A user's pointer, from the test thread (each a synchronous world query).
// Locations are in the world's coordinates (origin at the top left of the
// first screen, y downwards, as window frames are). Every event of a click
// or drag is queued for the application before the call returns, so a
// tracking loop that the application runs then finds them all.
class PointerControls {
 public:
  explicit PointerControls(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  void move(Foundation::CGPoint location);
  // False when no connected application's window is under the pointer.
  bool click(Foundation::CGPoint location, std::int64_t clickCount = 1);
  bool rightClick(Foundation::CGPoint location);
  bool drag(Foundation::CGPoint from, Foundation::CGPoint to, int steps = 1);
  // A live resize of `window` through `frames` (the world's coordinates);
  // false when the window is not shown or its application not connected.
  bool liveResize(std::int64_t window, std::vector<Foundation::CGRect> frames);
  Foundation::CGPoint location();

 private:
  std::shared_ptr<WorldLink> link_;
};

// The screens and the window server's answers about them, from the test
// thread: screens come and go and change, the occlusion policy, haptics.
class ScreenControls {
 public:
  explicit ScreenControls(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  DisplayID add(const ScreenDescription& description);
  void remove(DisplayID display);
  bool setFrame(DisplayID display, Foundation::CGRect frame,
                std::optional<Foundation::CGRect> visibleFrame = std::nullopt);
  std::vector<Screen> all();
  void setOcclusionPolicy(OcclusionPolicy policy);
  std::vector<HapticRecord> haptics();

 private:
  std::shared_ptr<WorldLink> link_;
};

// The spaces: the current space of a display, a space's window-server
// type, the dock swipes posted, the platform version.
class SpaceControls {
 public:
  explicit SpaceControls(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  bool setCurrent(SpaceID space);
  void setType(SpaceID space, std::int32_t type);
  std::vector<DockSwipeRecord> swipes();
  void setPlatformVersion(Foundation::OperatingSystemVersion version);

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop::testing
