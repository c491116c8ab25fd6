#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "IOKit/IOHIDEventSystemClient.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The HID event system over the world: one keyboard service (Generic
// Desktop, Keyboard) per keyboard the world lists (`World::hidKeyboards`),
// in its order, with "VendorID", "ProductID", "LocationID" and "Product".
// Synchronous world queries (any thread but the world's). Shares the link.
class SimulatedHIDEventSystem final : public IOKit::HIDEventSystemService {
 public:
  explicit SimulatedHIDEventSystem(std::shared_ptr<WorldLink> link);

  std::optional<std::vector<IOKit::HIDServiceDescription>> services() const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
