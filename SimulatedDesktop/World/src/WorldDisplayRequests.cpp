/*
 * Keeps the world's reduce-motion flag and answers requests for it and for a screen's desktop
 * picture.
 */
#include "SimulatedDesktop/WorldDisplayRequests.hpp"

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"

namespace SimulatedDesktop {

bool World::reduceMotion() const {
  checkOnQueue();
  return reduceMotion_;
}

void World::setReduceMotion(bool reduceMotion) {
  checkOnQueue();
  reduceMotion_ = reduceMotion;
}

bool ReduceMotionSetting::handle(World& world) const { return world.reduceMotion(); }

// The first screen with this display decides. An unknown display and a screen without a picture
// give the same empty reply, so the caller cannot tell them apart.
DesktopPicture::Reply DesktopPicture::handle(World& world) const {
  for (const auto& screen : world.screens()) {
    if (screen.display != display) continue;
    if (screen.desktopPicture.empty()) return std::nullopt;
    return screen.desktopPicture;
  }
  return std::nullopt;
}

void addDisplayRequests(WorldRequestTable& table) {
  table.add<ReduceMotionSetting>();
  table.add<DesktopPicture>();
}

}  // namespace SimulatedDesktop
