#include "SimulatedDesktop/SimulatedAccessibility.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

SimulatedAccessibility::SimulatedAccessibility(std::shared_ptr<WorldLink> link, pid_t process)
    : link_(std::move(link)), process_(process) {
  if (!link_) Foundation::fatalError("A simulated accessibility service needs a world link");
}

bool SimulatedAccessibility::isProcessTrusted() const {
  return link_->query("isProcessTrusted", [pid = process_](World& world) { return world.isTrusted(pid); });
}

}  // namespace SimulatedDesktop
