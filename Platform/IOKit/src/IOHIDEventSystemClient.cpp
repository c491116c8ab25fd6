#include "IOKit/IOHIDEventSystemClient.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace IOKit {

namespace {

// Swapped whole under its lock (held only to copy the pointer; not g++ 12's
// atomic shared pointer, whose lock ThreadSanitizer cannot see). Never
// destroyed: a pool thread may still ask while the process exits.
struct ServiceSlot {
  std::mutex mutex;
  std::shared_ptr<const HIDEventSystemService> service;
};

ServiceSlot& eventSystemService() {
  static Foundation::NoDestructor<ServiceSlot> slot;
  return *slot;
}

}  // namespace

void installHIDEventSystemService(std::shared_ptr<const HIDEventSystemService> service) {
  auto& slot = eventSystemService();
  std::lock_guard lock(slot.mutex);
  slot.service = std::move(service);
}

IOHIDEventSystemClientRef IOHIDEventSystemClientCreateSimpleClient(CFAllocator /*allocator*/) {
  std::shared_ptr<const HIDEventSystemService> service;
  {
    auto& slot = eventSystemService();
    std::lock_guard lock(slot.mutex);
    service = slot.service;
  }
  if (!service) return nullptr;
  return std::make_shared<const IOHIDEventSystemClient>(IOHIDEventSystemClient{std::move(service)});
}

std::optional<std::vector<IOHIDServiceClientRef>> IOHIDEventSystemClientCopyServices(
    const IOHIDEventSystemClientRef& client) {
  if (!client || !client->service) return std::nullopt;
  auto services = client->service->services();
  if (!services) return std::nullopt;
  std::vector<IOHIDServiceClientRef> result;
  result.reserve(services->size());
  for (auto& description : *services) {
    result.push_back(std::make_shared<const IOHIDServiceClient>(IOHIDServiceClient{std::move(description)}));
  }
  return result;
}

bool IOHIDServiceClientConformsTo(const IOHIDServiceClientRef& service, std::uint32_t usagePage, std::uint32_t usage) {
  if (!service) return false;
  const auto& usages = service->description.usages;
  return std::find(usages.begin(), usages.end(), std::pair{usagePage, usage}) != usages.end();
}

std::optional<CoreFoundation::PropertyList> IOHIDServiceClientCopyProperty(const IOHIDServiceClientRef& service,
                                                                           std::string_view key) {
  if (!service) return std::nullopt;
  const auto& properties = service->description.properties;
  auto found = properties.find(std::string(key));
  if (found == properties.end()) return std::nullopt;
  return found->second;
}

}  // namespace IOKit
