#include "SimulatedDesktop/SimulatedEventSystem.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

namespace AS = ApplicationServices;

SimulatedEventSystem::SimulatedEventSystem(std::shared_ptr<WorldLink> link, pid_t process)
    : link_(std::move(link)), process_(process) {
  if (!link_) Foundation::fatalError("A simulated event system needs a world link");
}

std::optional<AS::EventTapID> SimulatedEventSystem::createTap(AS::CGEventTapLocation location,
                                                              AS::CGEventTapPlacement placement,
                                                              AS::CGEventTapOptions options, AS::CGEventMask mask,
                                                              std::function<void(AS::EventTapDelivery)> deliver) const {
  return link_->query("createEventTap", [&, pid = process_](World& world) {
    return world.keyboard().createTap(pid, location, placement, options, mask, std::move(deliver));
  });
}

void SimulatedEventSystem::enableTap(AS::EventTapID tap, bool enable) const {
  link_->post("enableEventTap", [tap, enable](World& world) { world.keyboard().enableTap(tap, enable); });
}

bool SimulatedEventSystem::isTapEnabled(AS::EventTapID tap) const {
  return link_->query("isEventTapEnabled", [tap](World& world) { return world.keyboard().isTapEnabled(tap); });
}

void SimulatedEventSystem::releaseTap(AS::EventTapID tap) const {
  link_->post("releaseEventTap", [tap](World& world) { world.keyboard().releaseTap(tap); });
}

void SimulatedEventSystem::answerTap(AS::EventTapID tap, std::uint64_t sequence,
                                     std::optional<AS::CGEvent> verdict) const {
  link_->post("answerEventTap", [tap, sequence, verdict = std::move(verdict)](World& world) {
    world.keyboard().answerTap(tap, sequence, verdict);
  });
}

void SimulatedEventSystem::post(AS::CGEventTapLocation location, const AS::CGEvent& event) const {
  link_->post("postEvent",
              [pid = process_, location, event](World& world) { world.keyboard().post(pid, location, event); });
}

void SimulatedEventSystem::postToPid(pid_t pid, const AS::CGEvent& event) const {
  link_->post("postEventToPid",
              [poster = process_, pid, event](World& world) { world.keyboard().postToPid(poster, pid, event); });
}

bool SimulatedEventSystem::keyState(AS::CGEventSourceStateID state, AS::CGKeyCode key) const {
  return link_->query("eventSourceKeyState",
                      [state, key](World& world) { return world.keyboard().keyState(state, key); });
}

}  // namespace SimulatedDesktop
