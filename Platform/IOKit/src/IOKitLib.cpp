#include "IOKit/IOKitLib.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace IOKit {

namespace {

// Swapped whole, so readers on other threads see the old or the new one.
// Never destroyed: a pool thread may still ask while the process exits.
std::atomic<std::shared_ptr<const IORegistryService>>& registryService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const IORegistryService>>> service;
  return *service;
}

// The handles given out: handle → entry path. Never destroyed, like the
// service.
struct Handles {
  std::mutex mutex;
  std::map<io_object_t, std::string> entries;
  io_object_t next = 1;
};

Handles& handles() {
  static Foundation::NoDestructor<Handles> table;
  return *table;
}

std::optional<std::string> entryOf(io_object_t object) {
  auto& table = handles();
  std::lock_guard lock(table.mutex);
  auto it = table.entries.find(object);
  if (it == table.entries.end()) return std::nullopt;
  return it->second;
}

}  // namespace

void installIORegistryService(std::shared_ptr<const IORegistryService> service) {
  registryService().store(std::move(service));
}

// NOLINTBEGIN(readability-identifier-naming): the platform's names
CoreFoundation::PropertyList::Dictionary IOServiceMatching(std::string_view name) {
  return {{kIOProviderClassKey, std::string(name)}};
}

io_service_t IOServiceGetMatchingService(mach_port_t /*mainPort*/,
                                         const CoreFoundation::PropertyList::Dictionary& matching) {
  auto service = registryService().load();
  if (!service) return IO_OBJECT_NULL;
  auto entry = service->matchingService(matching);
  if (!entry) return IO_OBJECT_NULL;
  auto& table = handles();
  std::lock_guard lock(table.mutex);
  // Handles are not reused while held; 0 stays "none" after a wrap.
  io_object_t handle = table.next;
  while (handle == IO_OBJECT_NULL || table.entries.contains(handle)) ++handle;
  table.next = handle + 1;
  table.entries.emplace(handle, std::move(*entry));
  return handle;
}

std::optional<CoreFoundation::PropertyList> IORegistryEntryCreateCFProperty(io_registry_entry_t entry,
                                                                            std::string_view key,
                                                                            CFAllocator /*allocator*/,
                                                                            IOOptionBits /*options*/) {
  auto path = entryOf(entry);
  if (!path) return std::nullopt;
  auto service = registryService().load();
  if (!service) return std::nullopt;
  return service->property(*path, std::string(key));
}

std::optional<std::string> IORegistryEntryCopyPath(io_registry_entry_t entry, const char* /*plane*/) {
  return entryOf(entry);
}

kern_return_t IOObjectRelease(io_object_t object) {
  auto& table = handles();
  std::lock_guard lock(table.mutex);
  return table.entries.erase(object) == 1 ? KERN_SUCCESS : KERN_INVALID_ARGUMENT;
}

// NOLINTEND(readability-identifier-naming)

std::size_t heldIOObjectCountForTesting() {
  auto& table = handles();
  std::lock_guard lock(table.mutex);
  return table.entries.size();
}

}  // namespace IOKit
