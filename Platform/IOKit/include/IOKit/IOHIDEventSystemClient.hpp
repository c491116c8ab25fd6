#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "IOKit/IOKitLib.hpp"

namespace IOKit {

// One HID service as the event system reports it: the usage pairs it
// conforms to (page, usage) and its properties ("VendorID", "ProductID",
// "LocationID", "Product", …).
struct HIDServiceDescription {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> usages;
  CoreFoundation::PropertyList::Dictionary properties;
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
};

// Installs the service every later client asks (replacing the one before);
// an empty pointer removes it. Any thread.
void installHIDEventSystemService(std::shared_ptr<const HIDEventSystemService> service);

// A client of the event system and one of its services: values the caller
// owns (released when dropped), holding what the service reported when
// listed.
struct IOHIDEventSystemClient {
  std::shared_ptr<const HIDEventSystemService> service;
};
struct IOHIDServiceClient {
  HIDServiceDescription description;
};
using IOHIDEventSystemClientRef = std::shared_ptr<const IOHIDEventSystemClient>;
using IOHIDServiceClientRef = std::shared_ptr<const IOHIDServiceClient>;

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
// NOLINTEND(readability-identifier-naming)

}  // namespace IOKit
