#include "SimulatedDesktop/SimulatedSpaces.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

namespace AS = ApplicationServices;

SimulatedSpaces::SimulatedSpaces(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("Simulated spaces need a world link");
}

AS::CGSSpaceID SimulatedSpaces::activeSpace() const {
  return link_->query("CGSGetActiveSpace", [](World& world) { return world.spaces().activeSpace().value_or(0); });
}

std::int32_t SimulatedSpaces::spaceType(AS::CGSSpaceID space) const {
  return link_->query("CGSSpaceGetType", [space](World& world) { return world.spaces().spaceType(space); });
}

std::optional<CoreFoundation::PropertyList> SimulatedSpaces::managedDisplaySpaces() const {
  return link_->query("CGSCopyManagedDisplaySpaces", [](World& world) -> std::optional<CoreFoundation::PropertyList> {
    if (world.screens().empty()) return std::nullopt;
    return world.spaces().managedDisplaySpaces();
  });
}

std::optional<CoreFoundation::PropertyList> SimulatedSpaces::spacesForWindows(
    std::int32_t /*mask*/, const std::vector<AS::CGWindowID>& windows) const {
  // Every mask names the spaces the windows are on: the world keeps no
  // spaces a window is not on.
  return link_->query("CGSCopySpacesForWindows",
                      [&windows](World& world) -> std::optional<CoreFoundation::PropertyList> {
                        if (world.screens().empty()) return std::nullopt;
                        return world.spaces().spacesForWindows(windows);
                      });
}

std::optional<std::string> SimulatedSpaces::managedDisplayForSpace(AS::CGSSpaceID space) const {
  return link_->query("CGSCopyManagedDisplayForSpace",
                      [space](World& world) { return world.spaces().managedDisplayForSpace(space); });
}

std::optional<std::string> SimulatedSpaces::displayUUID(AS::CGDirectDisplayID display) const {
  return link_->query("CGDisplayCreateUUIDFromDisplayID",
                      [display](World& world) { return world.spaces().displayUUID(display); });
}

}  // namespace SimulatedDesktop
