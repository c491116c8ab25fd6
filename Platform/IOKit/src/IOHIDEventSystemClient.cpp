#include "IOKit/IOHIDEventSystemClient.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "HIDPrivate.h"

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

// The private functions' table: what the exported functions forward to.
void scheduleClient(const IOHIDEventSystemClient* client, Dispatch::DispatchQueue* queue) {
  if (client != nullptr && client->state && queue != nullptr) client->state->schedule(*queue);
}
void unscheduleClient(const IOHIDEventSystemClient* client, Dispatch::DispatchQueue* /*queue*/) {
  if (client != nullptr && client->state) client->state->unschedule();
}
void registerDeviceMatching(const IOHIDEventSystemClient* client, IOHIDServiceClientCallback callback, void* target,
                            void* refcon) {
  if (client != nullptr && client->state && callback != nullptr) {
    client->state->registerMatching({callback, target, refcon});
  }
}
void registerRemoval(const IOHIDServiceClient* service, IOHIDServiceClientCallback callback, void* target,
                     void* refcon) {
  if (service == nullptr || callback == nullptr || service->description.registryID == 0) return;
  if (auto state = service->client.lock())
    state->registerRemoval(service->description.registryID, {callback, target, refcon});
}
constexpr TolvaneIOKitHIDPrivateTable kPrivateTable{&scheduleClient, &unscheduleClient, &registerDeviceMatching,
                                                    &registerRemoval};

void connectPrivateFunctions() {
  static std::once_flag connected;
  std::call_once(connected, [] { TolvaneIOKitHIDPrivateConnect(&kPrivateTable); });
}

}  // namespace

void installHIDEventSystemService(std::shared_ptr<const HIDEventSystemService> service) {
  auto& slot = eventSystemService();
  std::lock_guard lock(slot.mutex);
  slot.service = std::move(service);
}

IOHIDEventSystemClientRef IOHIDEventSystemClientCreateSimpleClient(CFAllocator /*allocator*/) {
  connectPrivateFunctions();
  std::shared_ptr<const HIDEventSystemService> service;
  {
    auto& slot = eventSystemService();
    std::lock_guard lock(slot.mutex);
    service = slot.service;
  }
  if (!service) return nullptr;
  auto state = std::make_shared<HIDClientState>();
  state->service = service;
  return std::make_shared<const IOHIDEventSystemClient>(IOHIDEventSystemClient{std::move(service), std::move(state)});
}

std::optional<std::vector<IOHIDServiceClientRef>> IOHIDEventSystemClientCopyServices(
    const IOHIDEventSystemClientRef& client) {
  if (!client || !client->service) return std::nullopt;
  auto services = client->service->services();
  if (!services) return std::nullopt;
  std::vector<IOHIDServiceClientRef> result;
  result.reserve(services->size());
  for (auto& description : *services) {
    result.push_back(std::make_shared<const IOHIDServiceClient>(std::move(description), client->state));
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

bool IOHIDServiceClientSetProperty(const IOHIDServiceClientRef& service, std::string_view key,
                                   const CoreFoundation::PropertyList& value) {
  if (!service) return false;
  std::shared_ptr<const HIDEventSystemService> system;
  if (auto client = service->client.lock()) {
    system = client->service;
  } else {
    auto& slot = eventSystemService();
    std::lock_guard lock(slot.mutex);
    system = slot.service;
  }
  if (!system || service->description.registryID == 0) return false;
  return system->setProperty(service->description.registryID, key, value);
}

std::optional<CoreFoundation::PropertyList> IOHIDServiceClientGetRegistryID(const IOHIDServiceClientRef& service) {
  if (!service || service->description.registryID == 0) return std::nullopt;
  return CoreFoundation::PropertyList(CoreFoundation::Number::uint64(service->description.registryID));
}

// --- The private functions' side -----------------------------------------------

void HIDClientState::schedule(Dispatch::DispatchQueue onQueue) {
  {
    std::lock_guard lock(mutex);
    queue = std::move(onQueue);
    if (observing) return;
    observing = true;
  }
  std::shared_ptr<void> made;
  if (service) {
    made = service->observeServices([weak = weak_from_this()](bool added, HIDServiceDescription description) {
      if (auto state = weak.lock()) state->deliver(added, std::move(description));
    });
  }
  std::lock_guard lock(mutex);
  observation = std::move(made);
}

void HIDClientState::unschedule() {
  std::shared_ptr<void> ended;
  {
    std::lock_guard lock(mutex);
    queue.reset();
    observing = false;
    ended = std::move(observation);
  }
  // The service's observation ends outside the lock: its handler may be
  // waiting for it.
}

void HIDClientState::registerMatching(Callback callback) {
  std::lock_guard lock(mutex);
  matching.push_back(callback);
}

void HIDClientState::registerRemoval(std::uint64_t registryID, Callback callback) {
  std::lock_guard lock(mutex);
  removal[registryID].push_back(callback);
}

void HIDClientState::deliver(bool added, HIDServiceDescription description) {
  std::vector<Callback> callbacks;
  std::optional<Dispatch::DispatchQueue> target;
  {
    std::lock_guard lock(mutex);
    if (!queue) return;
    target = queue;
    if (added) {
      callbacks = matching;
    } else if (auto found = removal.find(description.registryID); found != removal.end()) {
      callbacks = std::move(found->second);
      removal.erase(found);
    }
  }
  if (callbacks.empty()) return;
  auto service = std::make_shared<const IOHIDServiceClient>(std::move(description), weak_from_this());
  target->async([callbacks = std::move(callbacks), service] {
    for (const auto& callback : callbacks) callback.function(callback.target, callback.refcon, service.get());
  });
}

}  // namespace IOKit
