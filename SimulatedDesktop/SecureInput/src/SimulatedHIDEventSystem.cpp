/*
 * Answers HID service requests from the world's keyboard records and turns the world's keyboard
 * changes into calls on a handler. The list and the change calls build their descriptions through
 * one helper, so a keyboard looks the same whichever way it is learnt of. Listing and property
 * writes wait for the world's answer, while observing opens a callback address first and then
 * posts it to the world.
 */
#include "SimulatedDesktop/SimulatedHIDEventSystem.hpp"

#include <boost/asio/strand.hpp>

#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"

namespace SimulatedDesktop {

namespace {

// An optional field the record lacks leaves its key out, so a reader sees a missing key rather
// than a zero or an empty value.
IOKit::HIDServiceDescription describe(const HIDServiceRecord& record) {
  using CoreFoundation::Number;
  IOKit::HIDServiceDescription description;
  // The pair is usage page, then usage.
  description.usages = {{1, 6}};
  description.registryID = record.registryId;
  description.properties.emplace("VendorID", Number::uint32(record.vendorId));
  description.properties.emplace("ProductID", Number::uint32(record.productId));
  if (record.locationId) description.properties.emplace("LocationID", Number::uint32(*record.locationId));
  if (record.product) description.properties.emplace("Product", CoreFoundation::PropertyList(*record.product));
  if (record.userKeyMapping) description.properties.emplace("UserKeyMapping", *record.userKeyMapping);
  return description;
}

}  // namespace

SimulatedHIDEventSystem::SimulatedHIDEventSystem(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  // Checks the member, since the parameter has already been moved from.
  if (!link_) Foundation::fatalError("The simulated HID event system needs a world link");
}

std::optional<std::vector<IOKit::HIDServiceDescription>> SimulatedHIDEventSystem::services() const {
  auto records = link_->query(HIDServices{});
  std::vector<IOKit::HIDServiceDescription> services;
  services.reserve(records.size());
  for (const auto& record : records) services.push_back(describe(record));
  // With no keyboards this is an engaged optional holding an empty vector, never nullopt.
  return services;
}

bool SimulatedHIDEventSystem::setProperty(std::uint64_t registryID, std::string_view key,
                                          const CoreFoundation::PropertyList& value) const {
  return link_->query(SetHIDServiceProperty{registryID, std::string(key), value});
}

std::shared_ptr<void> SimulatedHIDEventSystem::observeServices(ServiceChangeHandler changed) const {
  // Each call makes its own strand, so one handler hears changes one at a time while two observers
  // may run at once.
  auto [address, subscription] =
      link_->openCallbacks<HIDKeyboardChanged>(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor()),
                                               [changed = std::move(changed)](const HIDKeyboardChanged& keyboard) {
                                                 changed(keyboard.connected, describe(keyboard.service));
                                               });
  link_->post(ObserveHIDKeyboards{std::move(address)});
  // Its end closes the callback address, which ends the world's side too.
  return std::make_shared<WorldSubscription>(std::move(subscription));
}

}  // namespace SimulatedDesktop
