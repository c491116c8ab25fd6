#include "SimulatedDesktop/SimulatedHIDEventSystem.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldSecureInputRequests.hpp"

namespace SimulatedDesktop {

SimulatedHIDEventSystem::SimulatedHIDEventSystem(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("The simulated HID event system needs a world link");
}

std::optional<std::vector<IOKit::HIDServiceDescription>> SimulatedHIDEventSystem::services() const {
  auto keyboards = link_->query(HIDKeyboards{});
  std::vector<IOKit::HIDServiceDescription> services;
  services.reserve(keyboards.size());
  for (const auto& keyboard : keyboards) {
    using CoreFoundation::Number;
    services.push_back({{{1, 6}},
                        {{"VendorID", Number::uint32(keyboard.vendorId)},
                         {"ProductID", Number::uint32(keyboard.productId)},
                         {"LocationID", Number::uint32(keyboard.locationId)},
                         {"Product", CoreFoundation::PropertyList(keyboard.product)}}});
  }
  return services;
}

}  // namespace SimulatedDesktop
