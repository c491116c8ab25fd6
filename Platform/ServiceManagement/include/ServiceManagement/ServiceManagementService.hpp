#pragma once

#include <cstdint>
#include <string>

namespace ServiceManagement {

// The state of an application service as the service manager reports it,
// with the platform's numbers.
enum class SMAppServiceStatus : std::int64_t {
  notRegistered = 0,
  enabled = 1,
  requiresApproval = 2,
  notFound = 3,
};

// The seam behind `SMAppService`: answers for the launch agents of the
// running application, named by their property-list name ("Updater.plist").
// The real form on this platform is a user service unit
// (`UserServiceUnitManagement`); tests install a scripted one. Safe from any
// thread; calls are synchronous.
class ServiceManagementService {
 public:
  virtual ~ServiceManagementService() = default;

  // Returns the agent's current status.
  virtual SMAppServiceStatus status(const std::string& plistName) = 0;
  // Registers the agent so that the service manager may start it. Throws a
  // `Foundation::Error` when the manager refuses.
  virtual void registerAgent(const std::string& plistName) = 0;
};

}  // namespace ServiceManagement
