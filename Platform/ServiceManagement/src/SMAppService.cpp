#include "ServiceManagement/SMAppService.hpp"

#include <atomic>

#include "Foundation/FatalError.hpp"

namespace ServiceManagement {

namespace {

// The installed service; swapped atomically so that readers on other
// threads see the old or the new one, never a half-made one.
std::atomic<std::shared_ptr<ServiceManagementService>>& installed() {
  static auto* slot = new std::atomic<std::shared_ptr<ServiceManagementService>>();  // NOLINT: never destroyed
  return *slot;
}

}  // namespace

SMAppService SMAppService::agent(std::string plistName) {
  auto service = installed().load();
  if (!service) Foundation::fatalError("No service manager installed");
  return SMAppService(std::move(plistName), std::move(service));
}

SMAppService SMAppService::agent(std::string plistName, std::shared_ptr<ServiceManagementService> service) {
  return SMAppService(std::move(plistName), std::move(service));
}

void SMAppService::install(std::shared_ptr<ServiceManagementService> service) { installed().store(std::move(service)); }

SMAppService::Status SMAppService::status() const { return service_->status(plistName_); }

void SMAppService::registerService() const { service_->registerAgent(plistName_); }

}  // namespace ServiceManagement
