#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSSharingServicePicker.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The sharing services of the world: the services its seed offers, and
// each share recorded by the world as made by `self`. Any thread.
class SimulatedSharingServices final : public AppKit::NSSharingServiceBackend {
 public:
  SimulatedSharingServices(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {}

  std::vector<std::string> proposedServices(const std::vector<std::string>& kinds) const override;
  bool share(const std::string& title, std::size_t count) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
