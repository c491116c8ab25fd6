/*
 * Builds values that pair a service identity with the manager that answers for it, and forwards
 * status, registration and unregistration to that manager. The factory forms without a manager
 * argument take the installed one from a process-wide slot when they are called, so `install` must
 * run first. A value keeps the manager it was built with: a later `install` affects new values,
 * not existing ones.
 */
#include "ServiceManagement/SMAppService.hpp"

#include <atomic>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace ServiceManagement {

namespace {

// The installed service; swapped atomically so that readers on other
// threads see the old or the new one, never a half-made one.
std::atomic<std::shared_ptr<ServiceManagementService>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<ServiceManagementService>>> slot;
  return *slot;
}

std::shared_ptr<ServiceManagementService> installedService() {
  auto service = installed().load();
  // The slot is null before the first `install`, and again after an `install` of null.
  if (!service) Foundation::fatalError("No service manager installed");
  return service;
}

}  // namespace

std::string_view rawValue(SMAppServiceKind kind) {
  switch (kind) {
    case SMAppServiceKind::mainApp:
      return "mainApp";
    case SMAppServiceKind::agent:
      return "agent";
    case SMAppServiceKind::daemon:
      return "daemon";
  }
  // Reached only by a number outside the three enumerators, which a cast can produce; the switch
  // has no default.
  return "agent";
}

SMAppService SMAppService::mainApp() { return mainApp(installedService()); }

SMAppService SMAppService::agent(std::string plistName) { return agent(std::move(plistName), installedService()); }

SMAppService SMAppService::daemon(std::string plistName) { return daemon(std::move(plistName), installedService()); }

// The manager is stored without a null check and dereferenced by the member calls below, so it
// must not be null.
SMAppService SMAppService::mainApp(std::shared_ptr<ServiceManagementService> service) {
  return SMAppService(SMAppServiceIdentity{Kind::mainApp, {}}, std::move(service));
}

SMAppService SMAppService::agent(std::string plistName, std::shared_ptr<ServiceManagementService> service) {
  return SMAppService(SMAppServiceIdentity{Kind::agent, std::move(plistName)}, std::move(service));
}

SMAppService SMAppService::daemon(std::string plistName, std::shared_ptr<ServiceManagementService> service) {
  return SMAppService(SMAppServiceIdentity{Kind::daemon, std::move(plistName)}, std::move(service));
}

void SMAppService::install(std::shared_ptr<ServiceManagementService> service) { installed().store(std::move(service)); }

void SMAppService::openSystemSettingsLoginItems() { installedService()->openLoginItemsSettings(); }

SMAppService::Status SMAppService::status() const { return service_->status(identity_); }

void SMAppService::registerService() const { service_->registerService(identity_); }

void SMAppService::unregister(SMAppServiceCompletion completion) const {
  service_->unregisterService(identity_, std::move(completion));
}

}  // namespace ServiceManagement
