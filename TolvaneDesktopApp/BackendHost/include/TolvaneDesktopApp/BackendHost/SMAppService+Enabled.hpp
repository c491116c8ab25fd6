#pragma once

#include "Foundation/Error.hpp"
#include "ServiceManagement/SMAppService.hpp"

namespace tolvane::Application {

// The one walk from a background item's status to an enabled item, shared
// by the restart's agent and the update's agent and daemon, each with its
// own error type. `Failures` has three static, never-returning members:
// `requiresApproval()`, `unableToRegister(Foundation::AnyError)` and
// `invalidStatus(ServiceManagement::SMAppServiceStatus)`.
//
// Enabled: the item as it is. Requires approval: `requiresApproval`. Not
// registered or not found: registered (a refusal is `unableToRegister`),
// then enabled is the item, requires approval `requiresApproval` and any
// other status `invalidStatus` with the status read once more. Any other
// status: `invalidStatus` with the status read again. Synchronous.
template <class Failures>
ServiceManagement::SMAppService enabledBackgroundItem(ServiceManagement::SMAppService service) {
  using ServiceManagement::SMAppServiceStatus;
  switch (service.status()) {
    case SMAppServiceStatus::enabled:
      return service;
    case SMAppServiceStatus::requiresApproval:
      Failures::requiresApproval();
    case SMAppServiceStatus::notRegistered:
    case SMAppServiceStatus::notFound:
      break;
    default:
      Failures::invalidStatus(service.status());
  }
  try {
    service.registerService();
  } catch (const Foundation::Error& error) {
    Failures::unableToRegister(error.clone());
  }
  switch (service.status()) {
    case SMAppServiceStatus::enabled:
      return service;
    case SMAppServiceStatus::requiresApproval:
      Failures::requiresApproval();
    default:
      Failures::invalidStatus(service.status());
  }
}

}  // namespace tolvane::Application
