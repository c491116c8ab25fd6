/*
 * Looks up a process's launch time in the world and turns the stored offset into seconds since the
 * reference date; an offset of 90 minutes becomes 5400.0.
 */
#include "SimulatedDesktop/SimulatedLaunchDates.hpp"

#include <chrono>

#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

std::optional<Foundation::Date> SimulatedLaunchDates::launchDate(pid_t processIdentifier) const {
  auto found = link_->query(ApplicationOf{processIdentifier});
  // A terminated application counts as not found, even while the world still returns its record.
  if (!found || found->terminated) return std::nullopt;
  return Foundation::Date::fromTimeIntervalSinceReferenceDate(
      std::chrono::duration<double>(found->launchDate.sinceOrigin).count());
}

}  // namespace SimulatedDesktop
