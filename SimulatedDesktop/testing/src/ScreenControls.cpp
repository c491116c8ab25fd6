/*
 * Moves the pointer, changes screens and spaces, and reads back what the world recorded. Each call
 * becomes a labelled query whose closure works on the World itself or on its screen or space
 * state. Lists come back by value, so a test holds a snapshot that later changes in the world do
 * not touch.
 */
#include "SimulatedDesktopTesting/ScreenControls.hpp"

#include <limits>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"

namespace SimulatedDesktop::testing {

void PointerControls::move(Foundation::CGPoint location) {
  link_->query("pointer move", [location](World& world) { world.screenState().move(location); });
}

bool PointerControls::click(Foundation::CGPoint location, std::int64_t clickCount) {
  return link_->query("pointer click",
                      [location, clickCount](World& world) { return world.screenState().click(location, clickCount); });
}

bool PointerControls::rightClick(Foundation::CGPoint location) {
  // A right click takes the same path as click, with a fixed count of 1 and one more argument set
  // to true.
  return link_->query("pointer right click",
                      [location](World& world) { return world.screenState().click(location, 1, true); });
}

bool PointerControls::drag(Foundation::CGPoint from, Foundation::CGPoint to, int steps) {
  return link_->query("pointer drag",
                      [from, to, steps](World& world) { return world.screenState().drag(from, to, steps); });
}

bool PointerControls::liveResize(std::int64_t window, std::vector<Foundation::CGRect> frames) {
  // The check must come before the cast below, which could otherwise turn a number that is too
  // large into that of another window. Zero, negative numbers and anything above the WindowNumber
  // maximum give false, and the world is not asked.
  if (window <= 0 || window > std::numeric_limits<WindowNumber>::max()) return false;
  // The closure owns the frames, having taken them over from the by-value parameter, so nothing is
  // copied for the capture.
  return link_->query("pointer live resize", [window, frames = std::move(frames)](World& world) {
    return world.screenState().liveResize(static_cast<WindowNumber>(window), frames);
  });
}

Foundation::CGPoint PointerControls::location() {
  return link_->query("pointer location", [](World& world) { return world.screenState().mouseLocation(); });
}

// The identifier returned is what remove and setFrame take to name this screen.
DisplayID ScreenControls::add(const ScreenDescription& description) {
  return link_->query("add screen", [&description](World& world) { return world.addScreen(description); });
}

void ScreenControls::remove(DisplayID display) {
  link_->query("remove screen", [display](World& world) { world.removeScreen(display); });
}

// An absent visible frame is passed on as absent; nothing is derived from the full frame here.
bool ScreenControls::setFrame(DisplayID display, Foundation::CGRect frame,
                              std::optional<Foundation::CGRect> visibleFrame) {
  return link_->query("set screen frame", [display, frame, visibleFrame](World& world) {
    return world.setScreenFrame(display, frame, visibleFrame);
  });
}

std::vector<Screen> ScreenControls::all() {
  return link_->query("screens", [](World& world) { return world.screens(); });
}

void ScreenControls::setOcclusionPolicy(OcclusionPolicy policy) {
  link_->query("occlusion policy", [policy](World& world) { world.screenState().setOcclusionPolicy(policy); });
}

std::vector<HapticRecord> ScreenControls::haptics() {
  return link_->query("haptics", [](World& world) { return world.screenState().haptics(); });
}

// The result comes from the world and tells the caller whether the change was made, whereas
// setType reports nothing back.
bool SpaceControls::setCurrent(SpaceID space) {
  return link_->query("set current space", [space](World& world) { return world.setCurrentSpace(space); });
}

void SpaceControls::setType(SpaceID space, std::int32_t type) {
  link_->query("set space type", [space, type](World& world) { world.spaces().setSpaceType(space, type); });
}

std::vector<DockSwipeRecord> SpaceControls::swipes() {
  return link_->query("dock swipes", [](World& world) { return world.spaces().swipes(); });
}

void SpaceControls::setPlatformVersion(Foundation::OperatingSystemVersion version) {
  link_->query("platform version", [version](World& world) { world.spaces().setPlatformVersion(version); });
}

}  // namespace SimulatedDesktop::testing
