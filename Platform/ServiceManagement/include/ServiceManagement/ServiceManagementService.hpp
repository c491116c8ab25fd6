#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"

namespace ServiceManagement {

// The state of an application service as the service manager reports it,
// with the platform's numbers. A manager may report a number outside the
// four; callers treat it as unknown.
enum class SMAppServiceStatus : std::int64_t {
  notRegistered = 0,
  enabled = 1,
  requiresApproval = 2,
  notFound = 3,
};

// Which of the application's services: the main application as a login
// item, a launch agent or a launch daemon.
enum class SMAppServiceKind : std::uint8_t { mainApp, agent, daemon };

// Returns "mainApp", "agent" or "daemon".
std::string_view rawValue(SMAppServiceKind kind);

// One service of the running application: its kind and, for an agent or a
// daemon, its property-list name ("Updater.plist"; empty for the main
// application).
struct SMAppServiceIdentity {
  SMAppServiceKind kind = SMAppServiceKind::agent;
  std::string plistName;

  bool operator==(const SMAppServiceIdentity&) const = default;
  auto operator<=>(const SMAppServiceIdentity&) const = default;
};

// Called once when an unregistration ends: no error on success. It runs on
// a thread of the manager's choice.
using SMAppServiceCompletion = std::function<void(Foundation::AnyError)>;

// The seam behind `SMAppService`: answers for the services of the running
// application. The real form on this platform is a user service unit
// (`UserServiceUnitManagement`); the simulated desktop answers from its
// world; tests install a scripted one. Safe from any thread; `status` and
// `registerService` are synchronous, `unregisterService` ends through its
// completion.
class ServiceManagementService {
 public:
  virtual ~ServiceManagementService() = default;

  // Returns the service's current status.
  virtual SMAppServiceStatus status(const SMAppServiceIdentity& service) = 0;
  // Registers the service so that the service manager may start it (the
  // platform's `registerAndReturnError:`). Throws a `Foundation::Error`
  // when the manager refuses.
  virtual void registerService(const SMAppServiceIdentity& service) = 0;
  // Unregisters the service (the platform's
  // `unregisterWithCompletionHandler:`); `completion` gets the manager's
  // error, or none.
  virtual void unregisterService(const SMAppServiceIdentity& service, SMAppServiceCompletion completion) = 0;
  // Shows the user the settings where login items are approved.
  virtual void openLoginItemsSettings() = 0;
};

}  // namespace ServiceManagement
