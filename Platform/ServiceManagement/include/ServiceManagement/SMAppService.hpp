#pragma once

#include <memory>
#include <string>

#include "ServiceManagement/ServiceManagementService.hpp"

namespace ServiceManagement {

// One service of the running application, as the platform's app service
// object: the main application as a login item, a launch agent or a launch
// daemon; its status, its registration and its unregistration, answered by
// a `ServiceManagementService`. A value; copies share the service manager.
class SMAppService {
 public:
  using Status = SMAppServiceStatus;
  using Kind = SMAppServiceKind;

  // The services answered by the installed manager (the process stops when
  // none is installed: a program installs its service manager before it
  // starts).
  //
  // The main application as a login item (the platform's `mainApp`).
  static SMAppService mainApp();
  // The launch agent described by `plistName` in the application's
  // launch-agent folder.
  static SMAppService agent(std::string plistName);
  // The launch daemon described by `plistName` in the application's
  // launch-daemon folder.
  static SMAppService daemon(std::string plistName);
  // The same, answered by `service`.
  static SMAppService mainApp(std::shared_ptr<ServiceManagementService> service);
  static SMAppService agent(std::string plistName, std::shared_ptr<ServiceManagementService> service);
  static SMAppService daemon(std::string plistName, std::shared_ptr<ServiceManagementService> service);

  // Installs the manager behind the services above; a later call replaces it.
  static void install(std::shared_ptr<ServiceManagementService> service);
  // Shows the settings where the user approves login items (the platform's
  // `openSystemSettingsLoginItems`), through the installed manager.
  static void openSystemSettingsLoginItems();

  Kind kind() const { return identity_.kind; }
  // The property-list name; empty for the main application.
  const std::string& plistName() const { return identity_.plistName; }
  const SMAppServiceIdentity& identity() const { return identity_; }
  // Returns the service's current status, read now.
  Status status() const;
  // Registers the service (the platform's `register()`). Throws the
  // manager's error.
  void registerService() const;
  // Unregisters the service (the platform's `unregister(completionHandler:)`);
  // `completion` gets the manager's error, or none, on a thread of the
  // manager's choice.
  void unregister(SMAppServiceCompletion completion) const;

 private:
  SMAppService(SMAppServiceIdentity identity, std::shared_ptr<ServiceManagementService> service)
      : identity_(std::move(identity)), service_(std::move(service)) {}

  SMAppServiceIdentity identity_;
  std::shared_ptr<ServiceManagementService> service_;
};

}  // namespace ServiceManagement
