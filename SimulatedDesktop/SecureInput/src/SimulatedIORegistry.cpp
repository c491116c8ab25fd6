/*
 * Answers registry look-ups in two steps: a matching dictionary gives an entry path, and that path
 * with a key gives a property. Matching is decided here by fixed comparisons, and only the console
 * users are asked of the world, afresh on each call.
 */
#include "SimulatedDesktop/SimulatedIORegistry.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"
#include "IOKit/IOHIDManager.hpp"
#include "SimulatedDesktop/WorldSecureInputRequests.hpp"

namespace SimulatedDesktop {

SimulatedIORegistry::SimulatedIORegistry(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("The simulated I/O Registry needs a world link");
}

std::optional<std::string> SimulatedIORegistry::matchingService(
    const CoreFoundation::PropertyList::Dictionary& matching) const {
  auto it = matching.find(IOKit::kIOProviderClassKey);
  // The class must be the sole criterion: IOResources together with a second key matches nothing.
  if (matching.size() != 1 || it == matching.end()) return std::nullopt;
  if (it->second == CoreFoundation::PropertyList("IOResources")) return std::string(kResourcesEntry);
  // The HID system's service, whose parameter connection sets the Caps Lock
  // lock state (`SimulatedHIDSystem`).
  if (it->second == CoreFoundation::PropertyList("IOHIDSystem")) return std::string(IOKit::kIOHIDSystemEntry);
  return std::nullopt;
}

std::optional<CoreFoundation::PropertyList> SimulatedIORegistry::property(const std::string& entry,
                                                                          const std::string& key) const {
  // The HID system's entry can be matched above but has no properties here.
  if (entry != kResourcesEntry || key != "IOConsoleUsers") return std::nullopt;
  return link_->query(ConsoleUsers{});
}

}  // namespace SimulatedDesktop
