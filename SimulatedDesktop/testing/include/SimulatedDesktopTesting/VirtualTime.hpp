#pragma once

#include <memory>
#include <optional>

#include "SimulatedDesktop/WorldRecords.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace SimulatedDesktop::testing {

// Both clocks of a test. Advances move both (sleepers wake in deadline
// order); a simulated system sleep moves only the continuous clock (it
// counts on while the computer sleeps, the suspending one stops). Test
// thread only.
class VirtualTime {
 public:
  VirtualTime();

  std::shared_ptr<const tolvane::Clock> continuous() const { return continuous_; }
  std::shared_ptr<const tolvane::Clock> suspending() const { return suspending_; }
  Clocks clocks() const { return Clocks{continuous_, suspending_}; }

  // The time until the earliest sleeper of either clock wakes, or nothing
  // when nobody sleeps.
  std::optional<tolvane::Duration> untilNextDeadline() const;
  void advance(tolvane::Duration duration);
  void simulateSystemSleep(tolvane::Duration duration);

 private:
  std::shared_ptr<tolvane::testing::ManualClock> continuous_;
  std::shared_ptr<tolvane::testing::ManualClock> suspending_;
};

}  // namespace SimulatedDesktop::testing
