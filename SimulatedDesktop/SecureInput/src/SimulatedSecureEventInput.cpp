/*
 * Asks the world for the secure-input state on each call and keeps no copy, so an answer is as
 * fresh as the query behind it.
 */
#include "SimulatedDesktop/SimulatedSecureEventInput.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"

namespace SimulatedDesktop {

SimulatedSecureEventInput::SimulatedSecureEventInput(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("The simulated secure-input state needs a world link");
}

bool SimulatedSecureEventInput::isSecureEventInputEnabled() const { return link_->query(IsSecureEventInputEnabled{}); }

}  // namespace SimulatedDesktop
