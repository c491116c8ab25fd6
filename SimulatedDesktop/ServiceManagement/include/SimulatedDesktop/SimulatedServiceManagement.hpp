#pragma once

#include <sys/types.h>

#include <memory>

#include "ServiceManagement/ServiceManagementService.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The service manager over the world: the services of the process `self`
// are the world's items of that pid, with their statuses and the world's
// scripted answers. Nothing is registered outside the world. Status and
// registration are synchronous world queries (any thread but the world's);
// unregistration is a one-way message whose completion runs on the shared
// pool. A refusal is the platform's error of the service manager's domain
// ("SMAppServiceErrorDomain") with the world's code. Shares the link.
class SimulatedServiceManagement final : public ServiceManagement::ServiceManagementService {
 public:
  SimulatedServiceManagement(std::shared_ptr<WorldLink> link, pid_t self);

  ServiceManagement::SMAppServiceStatus status(const ServiceManagement::SMAppServiceIdentity& service) override;
  void registerService(const ServiceManagement::SMAppServiceIdentity& service) override;
  void unregisterService(const ServiceManagement::SMAppServiceIdentity& service,
                         ServiceManagement::SMAppServiceCompletion completion) override;
  void openLoginItemsSettings() override;

  // The platform's error for a refusal with the service manager's code.
  static Foundation::AnyError serviceError(std::int64_t code);

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
