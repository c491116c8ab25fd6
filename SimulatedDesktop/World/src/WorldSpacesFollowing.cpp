#include <algorithm>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "WorldAccess.hpp"

// How the window server moves between spaces when asked: its hot keys and
// the dock's swipe gesture step the display in use (the screen under the
// mouse, else the first) by one space, skipping system spaces.

namespace SimulatedDesktop {

namespace {

// The window server's types of the spaces one may step onto.
constexpr std::int32_t kDesktopSpaceType = 0;
constexpr std::int32_t kFullScreenSpaceType = 4;
// The dock swipe's phases.
constexpr std::int64_t kSwipeBegan = 1;
constexpr std::int64_t kSwipeChanged = 2;
constexpr std::int64_t kSwipeEnded = 4;

int followingSign(double value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

}  // namespace

void WorldSpaces::stepActiveDisplay(int direction) {
  World::Access access(world_);
  access.checkOnQueue();
  auto active = activeSpace();
  if (!active || direction == 0) return;
  for (const auto& screen : access.screens()) {
    auto current = std::find(screen.spaces.begin(), screen.spaces.end(), *active);
    if (current == screen.spaces.end()) continue;
    auto index = current - screen.spaces.begin();
    for (auto next = index + direction; next >= 0 && next < static_cast<std::ptrdiff_t>(screen.spaces.size());
         next += direction) {
      auto type = spaceType(screen.spaces[static_cast<std::size_t>(next)]);
      if (type == kDesktopSpaceType || type == kFullScreenSpaceType) {
        world_.setCurrentSpace(screen.spaces[static_cast<std::size_t>(next)]);
        return;
      }
    }
    return;
  }
}

void WorldSpaces::followSwipe(const DockSwipeRecord& record) {
  if (record.phase == kSwipeBegan) {
    swipeDirections_[record.poster] = 0;
    return;
  }
  auto underWay = swipeDirections_.find(record.poster);
  if (underWay == swipeDirections_.end()) return;
  if (record.phase == kSwipeChanged) {
    if (record.form == DockSwipeRecord::Form::legacy) {
      underWay->second = followingSign(record.legacyProgress);
    } else {
      // The gesture's progress follows the fingers: with natural scrolling
      // a swipe to the right is a negative progress.
      const auto& defaults = world_.globalDefaults();
      auto natural = defaults.find("com.apple.swipescrolldirection");
      const bool* flag = natural == defaults.end() ? nullptr : natural->second.get<bool>();
      int sign = followingSign(static_cast<double>(record.progress));
      underWay->second = flag && *flag ? -sign : sign;
    }
    return;
  }
  if (record.phase == kSwipeEnded) {
    int direction = underWay->second;
    swipeDirections_.erase(underWay);
    stepActiveDisplay(direction);
  }
}

}  // namespace SimulatedDesktop
