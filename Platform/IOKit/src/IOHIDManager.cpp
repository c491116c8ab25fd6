#include "IOKit/IOHIDManager.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace IOKit {

// A manager's state behind its mutex (held only to move values): the
// values the service reports go to its callback on its queue while it is
// open and scheduled.
struct IOHIDManager : std::enable_shared_from_this<IOHIDManager> {
  std::mutex mutex;
  std::optional<CoreFoundation::PropertyList::Dictionary> matching;  // under mutex
  std::optional<Dispatch::DispatchQueue> queue;                      // under mutex
  bool open = false;                                                 // under mutex
  IOHIDValueCallback callback = nullptr;                             // under mutex
  void* context = nullptr;                                           // under mutex
  std::shared_ptr<void> observation;                                 // under mutex
};

namespace {

struct HIDSystemSlot {
  std::mutex mutex;
  std::shared_ptr<const HIDSystemService> service;
  // The open parameter connections.
  std::map<io_connect_t, std::shared_ptr<const HIDSystemService>> connections;
  io_connect_t next = 1;
};

// Never destroyed: a pool thread may still ask while the process exits.
HIDSystemSlot& hidSystemSlot() {
  static Foundation::NoDestructor<HIDSystemSlot> slot;
  return *slot;
}

std::shared_ptr<const HIDSystemService> installedService() {
  auto& slot = hidSystemSlot();
  std::lock_guard lock(slot.mutex);
  return slot.service;
}

void deliver(const std::weak_ptr<IOHIDManager>& weak, IOHIDValue value) {
  auto manager = weak.lock();
  if (!manager) return;
  std::optional<Dispatch::DispatchQueue> queue;
  {
    std::lock_guard lock(manager->mutex);
    if (!manager->open || !manager->queue || manager->callback == nullptr) return;
    queue = manager->queue;
  }
  queue->async([weak, value] {
    auto held = weak.lock();
    if (!held) return;
    IOHIDValueCallback callback = nullptr;
    void* context = nullptr;
    {
      std::lock_guard lock(held->mutex);
      if (!held->open) return;
      callback = held->callback;
      context = held->context;
    }
    if (callback != nullptr) callback(context, kIOReturnSuccess, held.get(), &value);
  });
}

}  // namespace

void installHIDSystemService(std::shared_ptr<const HIDSystemService> service) {
  auto& slot = hidSystemSlot();
  std::lock_guard lock(slot.mutex);
  slot.service = std::move(service);
}

// NOLINTBEGIN(readability-identifier-naming): the platform's names
IOHIDManagerRef IOHIDManagerCreate(CFAllocator /*allocator*/, IOOptionBits /*options*/) {
  return std::make_shared<IOHIDManager>();
}

void IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& manager,
                                   const std::optional<CoreFoundation::PropertyList::Dictionary>& matching) {
  if (!manager) return;
  std::lock_guard lock(manager->mutex);
  manager->matching = matching;
}

void IOHIDManagerScheduleWithRunLoop(const IOHIDManagerRef& manager, Dispatch::DispatchQueue queue) {
  if (!manager) return;
  std::lock_guard lock(manager->mutex);
  manager->queue = std::move(queue);
}

void IOHIDManagerUnscheduleFromRunLoop(const IOHIDManagerRef& manager) {
  if (!manager) return;
  std::lock_guard lock(manager->mutex);
  manager->queue.reset();
}

IOReturn IOHIDManagerOpen(const IOHIDManagerRef& manager, IOOptionBits /*options*/) {
  auto service = installedService();
  if (!manager || !service) return kIOReturnBadArgument;
  auto result = service->openManager();
  if (result != kIOReturnSuccess) return result;
  auto observation = service->observeValues(
      [weak = std::weak_ptr<IOHIDManager>(manager)](std::uint32_t page, std::uint32_t usage, std::int64_t value) {
        deliver(weak, IOHIDValue{page, usage, value});
      });
  std::shared_ptr<void> previous;
  std::lock_guard lock(manager->mutex);
  manager->open = true;
  previous = std::exchange(manager->observation, std::move(observation));
  return kIOReturnSuccess;
}

IOReturn IOHIDManagerClose(const IOHIDManagerRef& manager, IOOptionBits /*options*/) {
  if (!manager) return kIOReturnBadArgument;
  std::shared_ptr<void> ended;
  std::lock_guard lock(manager->mutex);
  if (!manager->open) return kIOReturnNotOpen;
  manager->open = false;
  ended = std::move(manager->observation);
  return kIOReturnSuccess;
}

void IOHIDManagerRegisterInputValueCallback(const IOHIDManagerRef& manager, IOHIDValueCallback callback,
                                            void* context) {
  if (!manager) return;
  std::lock_guard lock(manager->mutex);
  manager->callback = callback;
  manager->context = context;
}

IOReturn IOServiceOpen(io_service_t service, mach_port_t /*owningTask*/, std::uint32_t type, io_connect_t* connect) {
  if (connect == nullptr || type != kIOHIDParamConnectType) return kIOReturnBadArgument;
  auto hidSystem = installedService();
  if (IORegistryEntryCopyPath(service, "IOService") != kIOHIDSystemEntry || !hidSystem) return kIOReturnBadArgument;
  auto& slot = hidSystemSlot();
  std::lock_guard lock(slot.mutex);
  io_connect_t handle = slot.next;
  while (handle == 0 || slot.connections.contains(handle)) ++handle;
  slot.next = handle + 1;
  slot.connections.emplace(handle, std::move(hidSystem));
  *connect = handle;
  return kIOReturnSuccess;
}

IOReturn IOServiceClose(io_connect_t connect) {
  auto& slot = hidSystemSlot();
  std::lock_guard lock(slot.mutex);
  return slot.connections.erase(connect) == 1 ? kIOReturnSuccess : kIOReturnBadArgument;
}

IOReturn IOHIDSetModifierLockState(io_connect_t connect, int selector, bool state) {
  std::shared_ptr<const HIDSystemService> service;
  {
    auto& slot = hidSystemSlot();
    std::lock_guard lock(slot.mutex);
    auto found = slot.connections.find(connect);
    if (found == slot.connections.end()) return kIOReturnBadArgument;
    service = found->second;
  }
  if (selector != kIOHIDCapsLockState) return kIOReturnBadArgument;
  return service->setCapsLockState(state);
}

IOReturn IOHIDGetModifierLockState(io_connect_t connect, int selector, bool* state) {
  std::shared_ptr<const HIDSystemService> service;
  {
    auto& slot = hidSystemSlot();
    std::lock_guard lock(slot.mutex);
    auto found = slot.connections.find(connect);
    if (found == slot.connections.end()) return kIOReturnBadArgument;
    service = found->second;
  }
  if (selector != kIOHIDCapsLockState || state == nullptr) return kIOReturnBadArgument;
  auto current = service->capsLockState();
  if (!current) return kIOReturnNotPermitted;
  *state = *current;
  return kIOReturnSuccess;
}
// NOLINTEND(readability-identifier-naming)

}  // namespace IOKit
