#pragma once

#include <sys/types.h>

#include <memory>

#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The accessibility trust check over the world: whether the world trusts
// this process. A synchronous world query (any thread but the world's).
// Shares the link.
class SimulatedAccessibility final : public ApplicationServices::AccessibilityService {
 public:
  SimulatedAccessibility(std::shared_ptr<WorldLink> link, pid_t process);

  bool isProcessTrusted() const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t process_;
};

}  // namespace SimulatedDesktop
