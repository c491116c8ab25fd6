/*
 * Forwards term and definition look-ups to one process-wide service held in an atomic shared
 * pointer, and reports nothing found while none is installed.
 */
#include "CoreServices/DictionaryServices.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace CoreServices {

namespace {

// Never destroyed: a pool thread may still read it while the process exits.
std::atomic<std::shared_ptr<const DictionaryServicesService>>& installedDictionaryService() {
  // Built on first use and null until an install, so earlier look-ups take the no-service path.
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const DictionaryServicesService>>> service;
  return *service;
}

}  // namespace

void installDictionaryServicesService(std::shared_ptr<const DictionaryServicesService> service) {
  // Null empties the slot; calls already under way finish on the service they loaded.
  installedDictionaryService().store(std::move(service));
}

Foundation::CFRange DCSGetTermRangeInString(const DCSDictionaryRef& /*dictionary*/, std::string_view text,
                                            std::int64_t offset) {
  auto service = installedDictionaryService().load();
  if (!service) return {kCFNotFound, 0};
  return service->termRange(text, offset);
}

std::optional<std::string> DCSCopyTextDefinition(const DCSDictionaryRef& /*dictionary*/, std::string_view text,
                                                 Foundation::CFRange range) {
  // The loaded pointer shares ownership, keeping the service alive through this call even if
  // another thread replaces it.
  auto service = installedDictionaryService().load();
  if (!service) return std::nullopt;
  return service->textDefinition(text, range);
}

}  // namespace CoreServices
