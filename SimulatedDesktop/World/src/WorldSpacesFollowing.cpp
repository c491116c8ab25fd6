/*
 * Picks the space that a step, a swipe or a full-screen change leads to, and keeps screens and
 * windows in line with it. A swipe is gathered phase by phase in swipeDirections_ and becomes one
 * call of stepActiveDisplay when it ends; that call switches the space and then lets
 * carryHeldWindow move the window noted by mouseButtonPosted. Entering full screen adds a space
 * and saves the window's former state in fullScreen_, and leaving works from that entry.
 */
#include <algorithm>

#include "ApplicationServices/CGEvent.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "WorldAccess.hpp"

// How the window server moves between spaces when asked: its hot keys and
// the dock's swipe gesture step the display in use (the screen under the
// mouse, else the first) by one space, skipping system spaces; a window in
// full screen gets a space of its own; a window held by its title bar
// follows its display.

namespace SimulatedDesktop {

namespace {

// The window server's types of the spaces one may step onto.
constexpr std::int32_t kDesktopSpaceType = 0;
constexpr std::int32_t kFullScreenSpaceType = 4;
// The dock swipe's phases.
constexpr std::int64_t kSwipeBegan = 1;
constexpr std::int64_t kSwipeChanged = 2;
constexpr std::int64_t kSwipeEnded = 4;
// The left mouse button's event types and the height of a title bar.
constexpr std::uint32_t kLeftMouseDown = 1;
constexpr std::uint32_t kLeftMouseUp = 2;
constexpr double kTitleBarHeight = 28;

// NaN gives 0, since both comparisons are false, so a meaningless progress moves nothing.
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
    // Walks one way until it meets a type one may step onto: with types 0, 2, 4 and direction 1
    // from the first space, index 1 is passed over and index 2 taken. Running off either end
    // changes nothing; there is no wrap-around.
    for (auto next = index + direction; next >= 0 && next < static_cast<std::ptrdiff_t>(screen.spaces.size());
         next += direction) {
      auto type = spaceType(screen.spaces[static_cast<std::size_t>(next)]);
      if (type == kDesktopSpaceType || type == kFullScreenSpaceType) {
        world_.setCurrentSpace(screen.spaces[static_cast<std::size_t>(next)]);
        // The optional still names the space from before the switch, and only a held window on
        // that space is carried.
        world_.carryHeldWindow(*active, screen.spaces[static_cast<std::size_t>(next)]);
        return;
      }
    }
    return;
  }
}

void WorldSpaces::followSwipe(const DockSwipeRecord& record) {
  if (record.phase == kSwipeBegan) {
    // Each poster has its own entry, so swipes from two posters do not mix; a second begin drops
    // what the first had gathered.
    swipeDirections_[record.poster] = 0;
    return;
  }
  auto underWay = swipeDirections_.find(record.poster);
  // A change or an end whose begin was not seen is ignored.
  if (underWay == swipeDirections_.end()) return;
  if (record.phase == kSwipeChanged) {
    if (record.form == DockSwipeRecord::Form::legacy) {
      // Every change overwrites the one before, so the sign of the last change decides. A swipe
      // that ends without a change keeps 0 and steps nowhere.
      underWay->second = followingSign(record.legacyProgress);
    } else {
      // The gesture's progress follows the fingers: with natural scrolling
      // a swipe to the right is a negative progress.
      const auto& defaults = world_.globalDefaults();
      auto natural = defaults.find("com.apple.swipescrolldirection");
      const bool* flag = natural == defaults.end() ? nullptr : natural->second.get<bool>();
      int sign = followingSign(static_cast<double>(record.progress));
      // A missing default, or one that holds no bool, leaves the sign as it is. With the flag
      // true, a progress of -0.4 gives 1, the next space in the list.
      underWay->second = flag && *flag ? -sign : sign;
    }
    return;
  }
  if (record.phase == kSwipeEnded) {
    int direction = underWay->second;
    // The direction is read first, because erasing ends the iterator's life.
    swipeDirections_.erase(underWay);
    stepActiveDisplay(direction);
  }
}

bool World::enterFullScreen(WindowNumber number) {
  checkOnQueue();
  if (fullScreen_.contains(number) || screens_.empty()) return false;
  auto& window = windows_[indexOf(number)];
  auto onScreen = std::find_if(screens_.begin(), screens_.end(), [&window](const Screen& screen) {
    return window.space && std::find(screen.spaces.begin(), screen.spaces.end(), *window.space) != screen.spaces.end();
  });
  if (onScreen == screens_.end()) {
    onScreen = std::find_if(screens_.begin(), screens_.end(), [&window](const Screen& screen) {
      auto x = Foundation::CGRectGetMidX(window.frame);
      auto y = Foundation::CGRectGetMidY(window.frame);
      return x >= Foundation::CGRectGetMinX(screen.frame) && x < Foundation::CGRectGetMaxX(screen.frame) &&
             y >= Foundation::CGRectGetMinY(screen.frame) && y < Foundation::CGRectGetMaxY(screen.frame);
    });
  }
  // The screen is sought by the window's space, then by the middle of its frame, and falls back to
  // the first screen.
  if (onScreen == screens_.end()) onScreen = screens_.begin();
  auto space = nextSpace_++;
  auto current = std::find(onScreen->spaces.begin(), onScreen->spaces.end(), onScreen->currentSpace);
  // With spaces [1, 2, 3] and 1 current, a new space 9 gives [1, 9, 2, 3]. A current space that is
  // not in the list puts the new one at the end.
  onScreen->spaces.insert(current == onScreen->spaces.end() ? current : current + 1, space);
  spaces_->setSpaceType(space, kFullScreenSpaceType);
  // Must come before the window's space and frame are overwritten: exitFullScreen restores both
  // from here.
  fullScreen_[number] = FullScreenWindow{window.frame, window.space, space};
  window.space = space;
  auto frame = onScreen->frame;
  setCurrentSpace(space);
  setFrame(number, frame);
  return true;
}

bool World::exitFullScreen(WindowNumber number) {
  checkOnQueue();
  auto found = fullScreen_.find(number);
  if (found == fullScreen_.end()) return false;
  // Copied out, as the entry is erased before its values are used.
  auto saved = found->second;
  fullScreen_.erase(found);
  windows_[indexOf(number)].space = saved.space;
  for (auto& screen : screens_) {
    auto place = std::find(screen.spaces.begin(), screen.spaces.end(), saved.fullScreenSpace);
    if (place == screen.spaces.end()) continue;
    screen.spaces.erase(place);
    if (screen.currentSpace == saved.fullScreenSpace) {
      bool here =
          saved.space && std::find(screen.spaces.begin(), screen.spaces.end(), *saved.space) != screen.spaces.end();
      setCurrentSpace(here ? *saved.space : screen.spaces.front());
    }
  }
  setFrame(number, saved.frame);
  return true;
}

bool World::isFullScreen(WindowNumber number) const {
  checkOnQueue();
  return fullScreen_.contains(number);
}

void World::mouseButtonPosted(const ApplicationServices::CGEvent& event) {
  checkOnQueue();
  auto type = static_cast<std::uint32_t>(event.type());
  if (type == kLeftMouseUp) {
    heldWindow_.reset();
    return;
  }
  if (type != kLeftMouseDown) return;
  auto point = event.location();
  auto shown = shownWindows();
  for (std::size_t index = 0; index < windows_.size(); ++index) {
    const auto& frame = windows_[index].frame;
    if (!shown[index]) continue;
    if (point.x < Foundation::CGRectGetMinX(frame) || point.x >= Foundation::CGRectGetMaxX(frame) ||
        point.y < Foundation::CGRectGetMinY(frame) || point.y >= Foundation::CGRectGetMaxY(frame)) {
      continue;
    }
    // The front-most window under the press takes it; only its title bar holds it.
    if (point.y < Foundation::CGRectGetMinY(frame) + kTitleBarHeight) heldWindow_ = windows_[index].number;
    // A press below the title bar ends the search too, so a window behind cannot be picked up
    // through the one in front. With a frame starting at y 100, presses from 100 up to but not
    // including 128 take hold.
    return;
  }
}

void World::carryHeldWindow(SpaceID from, SpaceID to) {
  checkOnQueue();
  if (!heldWindow_) return;
  auto index = std::find_if(windows_.begin(), windows_.end(),
                            [this](const Window& window) { return window.number == *heldWindow_; });
  // A window without a space compares unequal as well and stays where it is.
  if (index == windows_.end() || index->space != std::optional<SpaceID>(from)) return;
  index->space = to;
  windowListChanged();
}

}  // namespace SimulatedDesktop
