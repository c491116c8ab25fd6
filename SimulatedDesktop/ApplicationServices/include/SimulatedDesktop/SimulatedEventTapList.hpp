#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ApplicationServices/CGEventTapList.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The window server's tap list over the world: every tap of every process
// (`WorldKeyboard::taps`). Synchronous world queries; shares the link.
class SimulatedEventTapList final : public ApplicationServices::EventTapListService {
 public:
  explicit SimulatedEventTapList(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  std::optional<std::vector<ApplicationServices::CGEventTapInformation>> eventTaps() const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

// Installs the tap list over `link`, and posts the window server's
// "com.apple.coregraphics.eventTapAdded" and "…Removed" notifications
// (notify(3), in this process) at each tap the world makes or releases,
// replacing the announcer installed before.
void installEventTapList(const std::shared_ptr<WorldLink>& link);

}  // namespace SimulatedDesktop
