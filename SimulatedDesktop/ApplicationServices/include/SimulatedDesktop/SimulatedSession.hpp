#pragma once

#include <memory>
#include <optional>

#include "ApplicationServices/CGSession.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The login session over the world: its dictionary holds
// "kCGSSessionOnConsoleKey" true and, while the world's screen is locked,
// "CGSSessionScreenIsLocked" true (absent otherwise, as the platform's).
// Synchronous world queries; shares the link.
class SimulatedSession final : public ApplicationServices::SessionService {
 public:
  explicit SimulatedSession(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  std::optional<CoreFoundation::PropertyList::Dictionary> currentDictionary() const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
