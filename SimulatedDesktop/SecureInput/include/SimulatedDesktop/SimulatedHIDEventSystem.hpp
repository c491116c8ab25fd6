#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "IOKit/IOHIDEventSystemClient.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The HID event system over the world: one keyboard service (Generic
// Desktop, Keyboard) per keyboard the world lists (`World::hidKeyboards`),
// in its order, with its registry ID, "VendorID", "ProductID",
// "LocationID" and "Product" (each when the keyboard tells it) and the
// "UserKeyMapping" last written; writes of that property go to the
// world's keyboard (`SetHIDServiceProperty`), and keyboards connected and
// disconnected are told on a strand of the pool. Synchronous world
// queries (any thread but the world's). Shares the link.
class SimulatedHIDEventSystem final : public IOKit::HIDEventSystemService {
 public:
  explicit SimulatedHIDEventSystem(std::shared_ptr<WorldLink> link);

  std::optional<std::vector<IOKit::HIDServiceDescription>> services() const override;
  bool setProperty(std::uint64_t registryID, std::string_view key,
                   const CoreFoundation::PropertyList& value) const override;
  std::shared_ptr<void> observeServices(ServiceChangeHandler changed) const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
