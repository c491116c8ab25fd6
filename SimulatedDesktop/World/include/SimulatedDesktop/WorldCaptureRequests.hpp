#pragma once

// The window server's picture requests of the world (see `WorldRequest.hpp`
// and `WorldCaptures`). Handlers are in `src/WorldCaptureRequests.cpp`.

#include <boost/describe/class.hpp>

#include <optional>
#include <string_view>

#include "Foundation/Geometry.hpp"
#include "SimulatedDesktop/WorldCaptures.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

struct PictureOfWindow {
  static constexpr std::string_view kName = "pictureOfWindow";
  using Reply = PictureAnswer;
  WindowNumber number = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PictureOfWindow, (), (number))

// The first screen's when no display is named.
struct PictureOfScreen {
  static constexpr std::string_view kName = "pictureOfScreen";
  using Reply = PictureAnswer;
  std::optional<DisplayID> display;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PictureOfScreen, (), (display))

// A rectangle of global coordinates (points, top left).
struct PictureOfRect {
  static constexpr std::string_view kName = "pictureOfRect";
  using Reply = PictureAnswer;
  Foundation::CGRect rect;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PictureOfRect, (), (rect))

// The user's answer to an area selection: a rectangle, or nothing when
// cancelled.
struct SelectScreenArea {
  static constexpr std::string_view kName = "selectScreenArea";
  using Reply = std::optional<Foundation::CGRect>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SelectScreenArea, (), ())

// Adds every request above to `table`.
void addCaptureRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
