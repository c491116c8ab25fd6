#pragma once

#include <memory>
#include <string>

#include "ServiceManagement/ServiceManagementService.hpp"

namespace ServiceManagement {

// One launch agent of the running application, as the platform's app
// service object: its status and its registration, answered by a
// `ServiceManagementService`. A value; copies share the service.
class SMAppService {
 public:
  using Status = SMAppServiceStatus;

  // The agent described by `plistName` in the application's launch-agent
  // folder, answered by the installed service (the process stops when none
  // is installed: a program installs its service manager before it starts).
  static SMAppService agent(std::string plistName);
  // The same, answered by `service`.
  static SMAppService agent(std::string plistName, std::shared_ptr<ServiceManagementService> service);

  // Installs the service behind `agent(plistName)`; a later call replaces it.
  static void install(std::shared_ptr<ServiceManagementService> service);

  const std::string& plistName() const { return plistName_; }
  // Returns the agent's current status, read now.
  Status status() const;
  // Registers the agent (the platform's `register()`). Throws the
  // manager's error.
  void registerService() const;

 private:
  SMAppService(std::string plistName, std::shared_ptr<ServiceManagementService> service)
      : plistName_(std::move(plistName)), service_(std::move(service)) {}

  std::string plistName_;
  std::shared_ptr<ServiceManagementService> service_;
};

}  // namespace ServiceManagement
