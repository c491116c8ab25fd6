#pragma once

#include <memory>

#include "Carbon/SecureEventInput.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The secure-event-input state over the world: a synchronous world query
// (any thread but the world's). Shares the link.
class SimulatedSecureEventInput final : public Carbon::SecureEventInputService {
 public:
  explicit SimulatedSecureEventInput(std::shared_ptr<WorldLink> link);
  bool isSecureEventInputEnabled() const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
