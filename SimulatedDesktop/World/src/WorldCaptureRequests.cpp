/*
 * Forwards each capture request to the world's captures object and returns its answer unchanged.
 * The requests carry only their arguments; addCaptureRequests enters the four types in the request
 * table.
 */
#include "SimulatedDesktop/WorldCaptureRequests.hpp"

#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

PictureAnswer PictureOfWindow::handle(World& world) const { return world.captures().pictureOfWindow(number); }

PictureAnswer PictureOfScreen::handle(World& world) const { return world.captures().pictureOfScreen(display); }

PictureAnswer PictureOfRect::handle(World& world) const { return world.captures().pictureOfRect(rect); }

std::optional<Foundation::CGRect> SelectScreenArea::handle(World& world) const {
  return world.captures().selectScreenArea();
}

void addCaptureRequests(WorldRequestTable& table) {
  table.add<SelectScreenArea>();
  table.add<PictureOfWindow>();
  table.add<PictureOfScreen>();
  table.add<PictureOfRect>();
}

}  // namespace SimulatedDesktop
