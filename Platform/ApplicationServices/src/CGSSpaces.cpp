#include "ApplicationServices/CGSSpaces.hpp"

#include <atomic>
#include <limits>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace ApplicationServices {

namespace {

// Never destroyed: a reader on another thread may still hold it while the
// process exits.
std::atomic<std::shared_ptr<const SpacesService>>& spacesService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const SpacesService>>> service;
  return *service;
}

// The one connection number the simulated window server hands out.
constexpr CGSConnectionID kMainConnection = 1;

}  // namespace

void installSpacesService(std::shared_ptr<const SpacesService> service) { spacesService().store(std::move(service)); }

std::shared_ptr<const SpacesService> installedSpacesService() { return spacesService().load(); }

CGSConnectionID CGSMainConnectionID() { return spacesService().load() ? kMainConnection : 0; }

CGSSpaceID CGSGetActiveSpace(CGSConnectionID connection) {
  auto service = spacesService().load();
  if (!service || connection != kMainConnection) return 0;
  return service->activeSpace();
}

std::int32_t CGSSpaceGetType(CGSConnectionID connection, CGSSpaceID space) {
  auto service = spacesService().load();
  if (!service || connection != kMainConnection) return 0;
  return service->spaceType(space);
}

std::optional<CoreFoundation::PropertyList> CGSCopyManagedDisplaySpaces(CGSConnectionID connection) {
  auto service = spacesService().load();
  if (!service || connection != kMainConnection) return std::nullopt;
  return service->managedDisplaySpaces();
}

std::optional<CoreFoundation::PropertyList> CGSCopySpacesForWindows(
    CGSConnectionID connection, std::int32_t mask, const CoreFoundation::PropertyList::Array& windows) {
  auto service = spacesService().load();
  if (!service || connection != kMainConnection) return std::nullopt;
  std::vector<CGWindowID> numbers;
  for (const auto& entry : windows) {
    const auto* number = entry.get<CoreFoundation::Number>();
    if (!number) continue;
    if (const auto* value = std::get_if<std::int64_t>(&number->value)) {
      if (*value >= 0 && *value <= std::numeric_limits<CGWindowID>::max()) {
        numbers.push_back(static_cast<CGWindowID>(*value));
      }
    } else if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) {
      if (*unsignedValue <= std::numeric_limits<CGWindowID>::max()) {
        numbers.push_back(static_cast<CGWindowID>(*unsignedValue));
      }
    }
  }
  return service->spacesForWindows(mask, numbers);
}

std::optional<std::string> CGSCopyManagedDisplayForSpace(CGSConnectionID connection, CGSSpaceID space) {
  auto service = spacesService().load();
  if (!service || connection != kMainConnection) return std::nullopt;
  return service->managedDisplayForSpace(space);
}

std::optional<Foundation::UUID> CGDisplayCreateUUIDFromDisplayID(CGDirectDisplayID display) {
  auto service = spacesService().load();
  if (!service) return std::nullopt;
  auto text = service->displayUUID(display);
  if (!text) return std::nullopt;
  return Foundation::UUID::fromString(*text);
}

std::string CFUUIDCreateString(const Foundation::UUID& uuid) { return uuid.uuidString(); }

}  // namespace ApplicationServices
