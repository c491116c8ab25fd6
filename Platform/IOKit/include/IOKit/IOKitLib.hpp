#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreFoundation/PropertyList.hpp"

namespace IOKit {

using kern_return_t = std::int32_t;
using mach_port_t = std::uint32_t;
using IOOptionBits = std::uint32_t;
// A handle of a registry object, held until `IOObjectRelease`; 0 is none.
using io_object_t = std::uint32_t;
using io_service_t = io_object_t;
using io_registry_entry_t = io_object_t;

inline constexpr mach_port_t kIOMainPortDefault = 0;
// The platform's names, kept.
inline constexpr io_object_t IO_OBJECT_NULL = 0;           // NOLINT(readability-identifier-naming)
inline constexpr kern_return_t KERN_SUCCESS = 0;           // NOLINT(readability-identifier-naming)
inline constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;  // NOLINT(readability-identifier-naming)
// The key of a matching dictionary that names the class of the service.
inline constexpr const char* kIOProviderClassKey = "IOProviderClass";

// The allocator argument of the property copy; only the default exists.
enum class CFAllocator : std::uint8_t { defaultAllocator };
inline constexpr CFAllocator kCFAllocatorDefault = CFAllocator::defaultAllocator;

// The seam behind the registry calls: the simulated desktop answers from
// its world; tests may install a table. Entries are named by their path in
// the registry ("IOService:/IOResources"). Any thread; answers at once.
class IORegistryService {
 public:
  virtual ~IORegistryService() = default;
  // The path of the first service the matching dictionary matches, or nothing.
  virtual std::optional<std::string> matchingService(
      const CoreFoundation::PropertyList::Dictionary& matching) const = 0;
  // The entry's property, or nothing when the entry has none of that name.
  virtual std::optional<CoreFoundation::PropertyList> property(const std::string& entry,
                                                               const std::string& key) const = 0;
};

// Installs the service every later call asks (replacing the one before);
// an empty pointer removes it. Any thread.
void installIORegistryService(std::shared_ptr<const IORegistryService> service);

// The registry calls, by the platform's names.
// NOLINTBEGIN(readability-identifier-naming)
// A matching dictionary for services of the class `name`.
CoreFoundation::PropertyList::Dictionary IOServiceMatching(std::string_view name);
// The first matching service as a new handle the caller releases, or
// `IO_OBJECT_NULL` when none matches (also without a service installed).
io_service_t IOServiceGetMatchingService(mach_port_t mainPort,
                                         const CoreFoundation::PropertyList::Dictionary& matching);
// A copy of the entry's property, or nothing (an unknown handle included).
std::optional<CoreFoundation::PropertyList> IORegistryEntryCreateCFProperty(io_registry_entry_t entry,
                                                                            std::string_view key, CFAllocator allocator,
                                                                            IOOptionBits options);
// The entry's path ("IOService:/IOResources"), or nothing for a handle
// not held.
std::optional<std::string> IORegistryEntryCopyPath(io_registry_entry_t entry, const char* plane);
// Releases a handle; `KERN_INVALID_ARGUMENT` for one that is not held.
kern_return_t IOObjectRelease(io_object_t object);
// NOLINTEND(readability-identifier-naming)

// How many handles are held and not released, for tests that check a
// caller releases what it got.
std::size_t heldIOObjectCountForTesting();

}  // namespace IOKit
