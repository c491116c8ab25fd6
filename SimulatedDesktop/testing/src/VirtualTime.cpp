/*
 * Keeps two manual clocks that differ only in system sleep: advance moves both, while
 * simulateSystemSleep moves just the continuous one.
 */
#include "SimulatedDesktopTesting/VirtualTime.hpp"

#include <algorithm>

namespace SimulatedDesktop::testing {

VirtualTime::VirtualTime()
    : continuous_(std::make_shared<tolvane::testing::ManualClock>()),
      suspending_(std::make_shared<tolvane::testing::ManualClock>()) {}

std::optional<tolvane::Duration> VirtualTime::untilNextDeadline() const {
  std::optional<tolvane::Duration> earliest;
  for (const auto& clock : {continuous_, suspending_}) {
    if (auto deadline = clock->nextDeadline()) {
      // A deadline already past counts as zero, never as a negative wait. With 30 ms left on one
      // clock and 10 ms on the other the result is 10 ms; with no deadline on either it is empty.
      auto until = std::max(tolvane::Duration{0}, *deadline - clock->now());
      if (!earliest || until < *earliest) earliest = until;
    }
  }
  return earliest;
}

void VirtualTime::advance(tolvane::Duration duration) {
  continuous_->advance(duration);
  suspending_->advance(duration);
}

void VirtualTime::simulateSystemSleep(tolvane::Duration duration) { continuous_->advance(duration); }

}  // namespace SimulatedDesktop::testing
