// The workspace's display settings, asked of the world.
#include <cstdint>
#include <optional>
#include <string>

#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/WorldDisplayRequests.hpp"

namespace SimulatedDesktop {

bool SimulatedWorkspace::accessibilityDisplayShouldReduceMotion() const { return link_->query(ReduceMotionSetting{}); }

std::optional<std::string> SimulatedWorkspace::desktopImagePath(std::uint32_t displayID) const {
  return link_->query(DesktopPicture{displayID});
}

}  // namespace SimulatedDesktop
