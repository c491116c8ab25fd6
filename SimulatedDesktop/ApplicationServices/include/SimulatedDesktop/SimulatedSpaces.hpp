#pragma once

#include <memory>

#include "ApplicationServices/CGSSpaces.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The private spaces calls and the display UUIDs over the world's screens
// and spaces (`WorldSpaces`): synchronous world queries (any thread but the
// world's). A world without screens has no window server session: the
// copies give nothing. Shares the link.
class SimulatedSpaces final : public ApplicationServices::SpacesService {
 public:
  explicit SimulatedSpaces(std::shared_ptr<WorldLink> link);

  ApplicationServices::CGSSpaceID activeSpace() const override;
  std::int32_t spaceType(ApplicationServices::CGSSpaceID space) const override;
  std::optional<CoreFoundation::PropertyList> managedDisplaySpaces() const override;
  std::optional<CoreFoundation::PropertyList> spacesForWindows(
      std::int32_t mask, const std::vector<ApplicationServices::CGWindowID>& windows) const override;
  std::optional<std::string> managedDisplayForSpace(ApplicationServices::CGSSpaceID space) const override;
  std::optional<std::string> displayUUID(ApplicationServices::CGDirectDisplayID display) const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
