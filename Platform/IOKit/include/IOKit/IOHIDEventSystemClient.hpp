#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "IOKit/IOKitLib.hpp"

namespace IOKit {

// One HID service as the event system reports it: the usage pairs it
// conforms to (page, usage) and its properties ("VendorID", "ProductID",
// "LocationID", "Product", …).
struct HIDServiceDescription {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> usages;
  CoreFoundation::PropertyList::Dictionary properties;
  // The service's registry ID; 0 when it has none.
  std::uint64_t registryID = 0;
};

// The seam behind the HID event system client: the simulated desktop
// answers from its world's keyboards; tests may install a table. Any
// thread; answers at once.
class HIDEventSystemService {
 public:
  virtual ~HIDEventSystemService() = default;
  // The services now, in the system's order; nothing when the client
  // cannot list them.
  virtual std::optional<std::vector<HIDServiceDescription>> services() const = 0;
  // Writes a property of the service `registryID`; whether the service
  // took it (none does here).
  virtual bool setProperty(std::uint64_t /*registryID*/, std::string_view /*key*/,
                           const CoreFoundation::PropertyList& /*value*/) const {
    return false;
  }
  // Tells `changed` of each later service added (true) or removed (false;
  // a removed service may tell only its registry ID), on any thread, until
  // the returned handle goes. Nothing here: no service ever comes or goes.
  using ServiceChangeHandler = std::function<void(bool added, HIDServiceDescription service)>;
  virtual std::shared_ptr<void> observeServices(ServiceChangeHandler /*changed*/) const { return nullptr; }
};

// Installs the service every later client asks (replacing the one before);
// an empty pointer removes it. Any thread.
void installHIDEventSystemService(std::shared_ptr<const HIDEventSystemService> service);

struct HIDClientState;

// A client of the event system and one of its services: values the caller
// owns (released when dropped), holding what the service reported when
// listed. A client's callbacks and its queue live in its `state`; a
// service made by a client knows it (weakly) for its removal callbacks.
struct IOHIDEventSystemClient {
  std::shared_ptr<const HIDEventSystemService> service;
  std::shared_ptr<HIDClientState> state;
};
struct IOHIDServiceClient : std::enable_shared_from_this<IOHIDServiceClient> {
  HIDServiceDescription description;
  std::weak_ptr<HIDClientState> client;
  explicit IOHIDServiceClient(HIDServiceDescription serviceDescription, std::weak_ptr<HIDClientState> owner = {})
      : description(std::move(serviceDescription)), client(std::move(owner)) {}
};
using IOHIDEventSystemClientRef = std::shared_ptr<const IOHIDEventSystemClient>;
using IOHIDServiceClientRef = std::shared_ptr<const IOHIDServiceClient>;

// A device-matching or removal callback: the target and context given at
// registration, and the service (a `shared_from_this` of it keeps it).
using IOHIDServiceClientCallback = void (*)(void* target, void* refcon, const IOHIDServiceClient* service);

// A client's scheduling and callbacks, behind its mutex (held only to move
// values). Scheduled on a queue, it observes the event system's services
// and runs the matching callbacks for each one added, and the removal
// callbacks registered on a service when it goes (once), on that queue.
struct HIDClientState : std::enable_shared_from_this<HIDClientState> {
  struct Callback {
    IOHIDServiceClientCallback function = nullptr;
    void* target = nullptr;
    void* refcon = nullptr;
  };
  std::shared_ptr<const HIDEventSystemService> service;

  void schedule(Dispatch::DispatchQueue onQueue);
  void unschedule();
  void registerMatching(Callback callback);
  void registerRemoval(std::uint64_t registryID, Callback callback);
  void deliver(bool added, HIDServiceDescription description);

  std::mutex mutex;
  std::optional<Dispatch::DispatchQueue> queue;            // under mutex
  bool observing = false;                                  // under mutex
  std::shared_ptr<void> observation;                       // under mutex
  std::vector<Callback> matching;                          // under mutex
  std::map<std::uint64_t, std::vector<Callback>> removal;  // under mutex
};
// The four private functions of the event system, as the system looks
// them up by name (the stand-in library `PlatformIOKitHIDPrivate` exports
// them): scheduling a client's callbacks on a dispatch queue and ending it,
// and registering the device-matching and removal callbacks.
using IOHIDEventSystemClientScheduleWithDispatchQueueFunction = void(const IOHIDEventSystemClient* client,
                                                                     Dispatch::DispatchQueue* queue);
using IOHIDEventSystemClientUnscheduleFromDispatchQueueFunction = void(const IOHIDEventSystemClient* client,
                                                                       Dispatch::DispatchQueue* queue);
using IOHIDEventSystemClientRegisterDeviceMatchingCallbackFunction = void(const IOHIDEventSystemClient* client,
                                                                          IOHIDServiceClientCallback callback,
                                                                          void* target, void* refcon);
using IOHIDServiceClientRegisterRemovalCallbackFunction = void(const IOHIDServiceClient* service,
                                                               IOHIDServiceClientCallback callback, void* target,
                                                               void* refcon);

// The client calls, by the platform's names.
// NOLINTBEGIN(readability-identifier-naming)
// A simple client; nothing without an installed service.
IOHIDEventSystemClientRef IOHIDEventSystemClientCreateSimpleClient(CFAllocator allocator);
// The client's services, or nothing.
std::optional<std::vector<IOHIDServiceClientRef>> IOHIDEventSystemClientCopyServices(
    const IOHIDEventSystemClientRef& client);
// Whether the service conforms to the usage page and usage.
bool IOHIDServiceClientConformsTo(const IOHIDServiceClientRef& service, std::uint32_t usagePage, std::uint32_t usage);
// A copy of the service's property, or nothing.
std::optional<CoreFoundation::PropertyList> IOHIDServiceClientCopyProperty(const IOHIDServiceClientRef& service,
                                                                           std::string_view key);
// Writes the service's property through the event system; whether the
// service took it.
bool IOHIDServiceClientSetProperty(const IOHIDServiceClientRef& service, std::string_view key,
                                   const CoreFoundation::PropertyList& value);
// The service's registry ID as a number, or nothing when it has none.
std::optional<CoreFoundation::PropertyList> IOHIDServiceClientGetRegistryID(const IOHIDServiceClientRef& service);
// NOLINTEND(readability-identifier-naming)

}  // namespace IOKit
