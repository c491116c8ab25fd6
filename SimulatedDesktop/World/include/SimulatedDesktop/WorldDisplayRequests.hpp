#pragma once

// The display settings' requests of the world (see `WorldRequest.hpp`):
// the accessibility setting "reduce motion" and each screen's desktop
// picture. Handlers are in `src/WorldDisplayRequests.cpp`.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

class World;

struct ReduceMotionSetting {
  static constexpr std::string_view kName = "reduceMotionSetting";
  using Reply = bool;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ReduceMotionSetting, (), ())

// The desktop picture's path of the display; nothing for an unknown
// display or one without a picture.
struct DesktopPicture {
  static constexpr std::string_view kName = "desktopPicture";
  using Reply = std::optional<std::string>;
  std::uint32_t display = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(DesktopPicture, (), (display))

void addDisplayRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
