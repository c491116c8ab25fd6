#pragma once

#include <memory>

#include "AppKit/NSRunningApplication+LaunchDate.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Launch dates from the world: its launch instant (the world's continuous
// clock) as seconds since the reference date, the same for every process
// of the world. Shares the link; any thread but the world's.
class SimulatedLaunchDates final : public AppKit::ApplicationLaunchDateService {
 public:
  explicit SimulatedLaunchDates(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}
  std::optional<Foundation::Date> launchDate(pid_t processIdentifier) const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
