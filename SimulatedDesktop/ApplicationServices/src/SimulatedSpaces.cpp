/*
 * Answers questions about spaces and displays by turning each into a typed request and sending it
 * over the shared world link. Nothing is cached, so two calls in a row may differ if the world
 * changed between them.
 */
#include "SimulatedDesktop/SimulatedSpaces.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldSpacesRequests.hpp"

namespace SimulatedDesktop {

namespace AS = ApplicationServices;

SimulatedSpaces::SimulatedSpaces(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  // The check reads the member because the move has already emptied the parameter. It has to stop
  // here, since the methods below use the link without checking it again.
  if (!link_) Foundation::fatalError("Simulated spaces need a world link");
}

AS::CGSSpaceID SimulatedSpaces::activeSpace() const { return link_->query(ActiveSpace{}); }

std::int32_t SimulatedSpaces::spaceType(AS::CGSSpaceID space) const { return link_->query(SpaceType{space}); }

std::optional<CoreFoundation::PropertyList> SimulatedSpaces::managedDisplaySpaces() const {
  return link_->query(ManagedDisplaySpaces{});
}

std::optional<CoreFoundation::PropertyList> SimulatedSpaces::spacesForWindows(
    std::int32_t /*mask*/, const std::vector<AS::CGWindowID>& windows) const {
  // Every mask names the spaces the windows are on: the world keeps no
  // spaces a window is not on.
  return link_->query(SpacesForWindows{windows});
}

std::optional<std::string> SimulatedSpaces::managedDisplayForSpace(AS::CGSSpaceID space) const {
  return link_->query(ManagedDisplayForSpace{space});
}

std::optional<std::string> SimulatedSpaces::displayUUID(AS::CGDirectDisplayID display) const {
  return link_->query(DisplayUUID{display});
}

}  // namespace SimulatedDesktop
