#include "CoreServices/LaunchServices.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace CoreServices {

namespace {

// Never destroyed: readers may still hold it while the process exits.
std::atomic<std::shared_ptr<const LaunchServicesService>>& installedService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const LaunchServicesService>>> service;
  return *service;
}

}  // namespace

void installLaunchServicesService(std::shared_ptr<const LaunchServicesService> service) {
  installedService().store(std::move(service));
}

std::optional<std::vector<Foundation::URL>> LSCopyApplicationURLsForURL(const Foundation::URL& url, LSRolesMask roles) {
  auto service = installedService().load();
  if (!service) return std::nullopt;
  return service->applicationURLsForURL(url, roles);
}

std::optional<Foundation::URL> LSCopyDefaultApplicationURLForURL(const Foundation::URL& url, LSRolesMask roles) {
  auto service = installedService().load();
  if (!service) return std::nullopt;
  return service->defaultApplicationURLForURL(url, roles);
}

}  // namespace CoreServices
